// spool_bench.cpp: how fast text-message spool files are written and read back, and what the spooler
// thread costs per file beyond its fixed pauses, and what a new temporary name costs beside a large
// backlog. Prints figures only.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "common/message.h"
#include "common/message_spooler.h"
#include "platform/clock.h"
#include "platform/locked_file.h"
#include "platform/timing_profile.h"
#include "platform/wake_event.h"

namespace fs = std::filesystem;

namespace {

// A clock whose waits take no time: what is left of a run is the work itself.
class ZeroWaitClock final : public Clock {
public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    WallTimePoint WallNow() override { return std::chrono::system_clock::now(); }
    bool WaitFor(Milliseconds, WakeEvent& wake) override { return wake.IsSet(); }
    void Sleep(Milliseconds) override {}
};

// A private folder for one benchmark, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "vantrell-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            m_Path = pattern;
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(m_Path, ignored);
    }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

// Writes one message as the mail spooler does and reads it back as a sending thread does, then removes
// it. Argument: number of destinations; the text is 160 bytes.
void BM_TextMessageWrittenAndReadBack(benchmark::State& state) {
    ZeroWaitClock clock;
    ScopedClock use_clock(clock);  // RemoveMessage's pause is a fixed wait, not work
    ScratchFolder folder;
    const std::string text(160, 'T');
    const int destinations = static_cast<int>(state.range(0));
    char buffer[512];
    for (auto _ : state) {
        std::string path;
        {
            CMessage writer;
            if (!writer.CreateMessage(folder.Path())) {
                state.SkipWithError("cannot create a spool file");
                return;
            }
            writer.SetMessageKind(1);
            writer.SetMessageID("12345");
            writer.SetMessageTime(OleDateTime::Now());
            for (int i = 0; i < destinations; ++i) {
                writer.AddDestinationPhone("+4915112345" + std::to_string(100 + i));
            }
            writer.WriteMessageContentChunk(text);
            path = writer.GetFilePath();
        }
        CMessage reader;
        if (!reader.ReadMessage(path)) {
            state.SkipWithError("cannot read the spool file back");
            return;
        }
        std::size_t bytes = 0;
        for (int got; (got = reader.GetMessageContentChunk(buffer, sizeof(buffer))) > 0;) {
            bytes += static_cast<std::size_t>(got);
        }
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(reader.GetDestinationPhone(destinations - 1));
        reader.RemoveMessage();
    }
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextMessageWrittenAndReadBack)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

// A new temporary name in a folder that already holds N waiting files (made by the same service, as a
// backlog would be), the file deleted again at once. The figure should not grow with N: names are 32-bit
// numbers, so a taken one is met rarely, and a folder past 65,535 files still takes new ones.
void BM_TemporaryNameBesideWaitingFiles(benchmark::State& state) {
    // Filled once per size and kept for the repeated runs the library makes; removed at exit.
    static std::map<int, std::unique_ptr<ScratchFolder>> filled;
    const int waiting = static_cast<int>(state.range(0));
    std::unique_ptr<ScratchFolder>& kept = filled[waiting];
    if (!kept) {
        kept = std::make_unique<ScratchFolder>();
        for (int i = 0; i < waiting; ++i) {
            LockedFile file;
            if (file.CreateTemp(kept->Path(), "SMS") != SpoolFileResult::kDone) {
                state.SkipWithError("cannot fill the folder");
                return;
            }
        }
    }
    const ScratchFolder& folder = *kept;
    for (auto _ : state) {
        LockedFile file;
        if (file.CreateTemp(folder.Path(), "SMS") != SpoolFileResult::kDone) {
            state.SkipWithError("no new name beside the waiting files");
            return;
        }
        file.Remove();
    }
    state.counters["names_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TemporaryNameBesideWaitingFiles)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

// One message file through a sending thread's cycle while N other files wait beside it: taken into the
// taking folder under its lock, read and removed (the file is written first, outside the timing). The
// figure should not grow with N; a growth would be the file system's, as every step names one file.
void BM_MessageTakenReadAndRemovedBesideWaitingFiles(benchmark::State& state) {
    ZeroWaitClock clock;
    ScopedClock use_clock(clock);  // RemoveMessage's pause is a fixed wait, not work
    static std::map<int, std::unique_ptr<ScratchFolder>> filled;
    const int waiting = static_cast<int>(state.range(0));
    std::unique_ptr<ScratchFolder>& kept = filled[waiting];
    if (!kept) {
        kept = std::make_unique<ScratchFolder>();
        fs::create_directories(kept->Path() + "/waiting");
        fs::create_directories(kept->Path() + "/InProccess");
        for (int i = 0; i < waiting; ++i) {
            CMessage message;
            if (!message.CreateMessage(kept->Path() + "/waiting") || !message.WriteMessageContentChunk("w")) {
                state.SkipWithError("cannot fill the folder");
                return;
            }
        }
    }
    const std::string folder = kept->Path() + "/waiting";
    const std::string taking = kept->Path() + "/InProccess";
    const std::string text(160, 'T');
    char buffer[512];
    for (auto _ : state) {
        state.PauseTiming();
        std::string path;
        {
            CMessage writer;
            if (!writer.CreateMessage(folder)) {
                state.SkipWithError("cannot create a spool file");
                return;
            }
            writer.SetMessageKind(1);
            writer.SetMessageID("12345");
            writer.AddDestinationPhone("+4915112345100");
            writer.WriteMessageContentChunk(text);
            path = writer.GetFilePath();
        }
        state.ResumeTiming();
        CMessage reader;
        if (!reader.TakeMessage(path, taking) || !reader.ReadTakenMessage()) {
            state.SkipWithError("cannot take the spool file");
            return;
        }
        std::size_t bytes = 0;
        for (int got; (got = reader.GetMessageContentChunk(buffer, sizeof(buffer))) > 0;) {
            bytes += static_cast<std::size_t>(got);
        }
        benchmark::DoNotOptimize(bytes);
        reader.RemoveMessage();
    }
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MessageTakenReadAndRemovedBesideWaitingFiles)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// Counts the files handed over; consumes each as the base does.
class CountingSpooler : public CMessageSpooler {
public:
    void ProcessMessage(const std::string& path) override {
        CMessageSpooler::ProcessMessage(path);
        m_nHandled.fetch_add(1, std::memory_order_release);
    }
    std::atomic<int> m_nHandled{0};
};

// A spooler thread started on a folder of N complete files, until all N have been handed over and the
// thread has ended. The fixed waits (1000 ms between files, 5000 ms for changes) take no time here,
// so the figures are the spooler's own cost: start-up, listing, status reads, hand-over, stop.
void BM_SpoolerHandOverBeyondItsWaits(benchmark::State& state) {
    ZeroWaitClock clock;
    ScopedClock use_clock(clock);
    const int files = static_cast<int>(state.range(0));
    double handled = 0;
    double elapsed_us = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ScratchFolder folder;
        for (int i = 0; i < files; ++i) {
            std::ofstream(folder.Path() + "/SMS" + std::to_string(i) + ".tmp", std::ios::binary)
                << std::string(200, 'x');
        }
        auto* spooler = new CountingSpooler;
        spooler->m_bAutoDelete = false;
        spooler->SetSpoolDir(folder.Path());
        ThreadHandle handle = spooler->Handle();
        state.ResumeTiming();

        auto start = std::chrono::steady_clock::now();
        spooler->CreateThread();
        while (spooler->m_nHandled.load(std::memory_order_acquire) < files) {
            std::this_thread::yield();
        }
        spooler->StopRunning();
        handle.PostThreadMessage(WM_QUIT);
        handle.Join();
        elapsed_us +=
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();

        state.PauseTiming();
        handled += files;
        delete spooler;
        state.ResumeTiming();
    }
    state.counters["overhead_per_file_us"] = handled > 0 ? elapsed_us / handled : 0.0;
    state.counters["fixed_wait_per_file_ms"] =
        static_cast<double>(Timing(CMessageSpooler::kBetweenFiles).count());
}
BENCHMARK(BM_SpoolerHandOverBeyondItsWaits)->Arg(10)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

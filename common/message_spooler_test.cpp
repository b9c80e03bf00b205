/*
 * Drives CMessageSpooler in real threads on a scratch spool folder, through a subclass that
 * records each file it is offered and consumes it only when asked. Waits are either scaled down
 * with ScopedTimingScale or counted and released with a FakeClock, so the tests can tell passes
 * apart by counting the spooler thread's waits. Each test stops the thread the way the host does:
 * StopRunning, then WM_QUIT, then waiting for the thread to end. Some tests keep ownership with
 * m_bAutoDelete cleared; others let the object delete itself and watch for that through a flag the
 * destructor sets.
 */
#include "common/message_spooler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "common/debug_log.h"
#include "common/registry_layout.h"
#include "platform/locked_file.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "testing/support/fake_clock.h"
#include "testing/support/temp_home.h"

namespace fs = std::filesystem;

namespace {

// Upper bound for every real-time wait here, so a hung spooler fails the test instead of blocking
// it forever.
constexpr std::chrono::milliseconds kRealLimit{10000};  // bound of every real wait; tests end far sooner

// Polls `done` in real time until it holds or the limit passes.
bool WaitUntil(const std::function<bool()>& done) {
    // Steady clock, so a change to the wall clock cannot stretch or cut the limit; polling every
    // millisecond keeps the latency small.
    auto end = std::chrono::steady_clock::now() + kRealLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Records what it is offered; consumes the file (through the base) only when asked to.
class RecordingSpooler : public CMessageSpooler {
public:
    // `deleted` lets a test see the destructor run after the spooler thread deleted the object
    // itself.
    explicit RecordingSpooler(std::atomic<bool>* deleted = nullptr, CDebugLog* log = nullptr)
        : CMessageSpooler(log), m_pDeleted(deleted) {}
    ~RecordingSpooler() override {
        if (m_pDeleted != nullptr) {
            *m_pDeleted = true;
        }
    }

    void ProcessMessage(const std::string& path) override {
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            // Only the file name is kept, so expectations do not depend on the scratch folder's
            // path.
            m_Offered.push_back(fs::path(path).filename().string());
        }
        // The hook runs before the base consumes the file, so a hook that blocks holds the pass on
        // this file.
        if (m_OnFile) {
            m_OnFile(path);
        }
        // Without m_bConsume the file stays in the folder and is offered again on every later
        // pass.
        if (m_bConsume) {
            CMessageSpooler::ProcessMessage(path);
        }
    }

    std::vector<std::string> Offered() {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Offered;
    }
    std::size_t OfferedCount() { return Offered().size(); }

    bool m_bConsume = false;
    // Anything this captures is touched from the spooler thread and must be synchronised by the
    // test.
    std::function<void(const std::string&)> m_OnFile;  // runs on the spooler thread

private:
    std::atomic<bool>* m_pDeleted;
    // Guards m_Offered: the spooler thread appends to it while the test thread reads copies
    // through Offered().
    std::mutex m_Lock;
    std::vector<std::string> m_Offered;
};

}  // namespace

class MessageSpoolerTest : public ::testing::Test {
protected:
    // A "spool" folder inside the temporary home; each test gets a fresh one.
    MessageSpoolerTest() {
        m_Folder = m_Home.Path() + "/spool";
        fs::create_directories(m_Folder);
    }
    // Places a complete file at once (written aside, then renamed in), so no pass sees it half made.
    std::string Put(const std::string& name, const std::string& bytes) {
        std::string path = m_Folder + "/" + name;
        std::string aside = m_Home.Path() + "/aside-" + name;
        // Written outside the spool folder first, so no pass can see a partly written "*.tmp"
        // file.
        std::ofstream(aside, std::ios::binary) << bytes;
        fs::rename(aside, path);
        return path;
    }
    // A spooler that the test owns (no self-deletion), started on the folder.
    std::unique_ptr<RecordingSpooler> Start(bool consume = false) {
        auto spooler = std::make_unique<RecordingSpooler>();
        // The test owns the object through the unique_ptr, so it must not also delete itself when
        // its thread ends.
        spooler->m_bAutoDelete = false;
        spooler->m_bConsume = consume;
        // The trailing "/" is given on purpose; SetSpoolDir drops it.
        spooler->SetSpoolDir(m_Folder + "/");
        EXPECT_TRUE(spooler->CreateThread());
        return spooler;
    }
    // The host's stop: StopRunning, then the quit message, then the wait for the end.
    static void Stop(RecordingSpooler& spooler) {
        // Taken before the stop, because the thread may end, and with m_bAutoDelete set would free
        // the object, as soon as the loop sees the stop.
        ThreadHandle handle = spooler.Handle();
        spooler.StopRunning();
        handle.PostThreadMessage(WM_QUIT);
        ASSERT_TRUE(handle.WaitForEnd(kRealLimit));
        handle.Join();
    }

    TempHome m_Home;
    std::string m_Folder;
};

TEST_F(MessageSpoolerTest, StartUpDeletesEmptyFilesAndOffersCompleteTmpFilesOnly) {
    // Scales every Timing() wait by 0.001, so kChangeWait becomes about 5 ms and kBetweenFiles
    // about 1 ms.
    ScopedTimingScale fast(0.001);
    Put("SMS1.tmp", "one");
    // An upper-case extension still counts as "*.tmp"; "note.txt" and "SMS3.tmpx" below are never
    // offered.
    Put("SMS2.TMP", "two");
    Put("empty.tmp", "");
    Put("note.txt", "never");
    Put("SMS3.tmpx", "never");
    // A locked, empty file: the start-up pass removes empty files only under their lock, so this
    // one survives.
    LockedFile writer;  // an empty file its writer still fills
    ASSERT_EQ(writer.CreateTemp(m_Folder, "SMS"), SpoolFileResult::kDone);

    auto spooler = Start(true);
    ASSERT_TRUE(WaitUntil([&] { return spooler->OfferedCount() >= 2; }));
    Stop(*spooler);

    EXPECT_EQ(spooler->Offered(), (std::vector<std::string>{"SMS1.tmp", "SMS2.TMP"}));
    EXPECT_FALSE(fs::exists(m_Folder + "/SMS1.tmp")) << "the base consumes the file";
    EXPECT_FALSE(fs::exists(m_Folder + "/empty.tmp"));
    EXPECT_TRUE(fs::exists(m_Folder + "/note.txt"));
    EXPECT_TRUE(fs::exists(m_Folder + "/SMS3.tmpx"));
    EXPECT_TRUE(fs::exists(writer.Path())) << "a file whose writer holds it is never deleted";
}

TEST_F(MessageSpoolerTest, FileArrivingEmptyWaitsUntilItHasContent) {
    // Every wait returns at once, so the loop runs pass after pass and WaitCount() counts its
    // progress.
    FakeClock clock(FakeClock::kWaitsRunOut);  // every wait returns at once: the loop spins
    ScopedClock use_clock(clock);
    auto spooler = Start();
    // Two waits mean the start-up pass is over, so the empty file put next is only ever seen by
    // later passes, which leave empty files alone.
    ASSERT_TRUE(WaitUntil([&] { return clock.WaitCount() >= 2; }));

    std::string path = Put("SMS7.tmp", "");
    std::size_t seen = clock.WaitCount();
    // Each later pass makes two waits, the change wait and the pause, so six more waits cover
    // three passes that all skipped the empty file.
    ASSERT_TRUE(WaitUntil([&] { return clock.WaitCount() >= seen + 6; })) << "three more passes";
    EXPECT_EQ(spooler->OfferedCount(), 0u);
    EXPECT_TRUE(fs::exists(path)) << "only the start-up pass deletes empty files";

    // Rewriting the same name with content makes it complete, so the next pass offers it.
    Put("SMS7.tmp", "now with text");
    ASSERT_TRUE(WaitUntil([&] { return spooler->OfferedCount() >= 1; }));
    Stop(*spooler);
    EXPECT_EQ(spooler->Offered().front(), "SMS7.tmp");
}

TEST_F(MessageSpoolerTest, IdleLoopListsTheFolderEveryCycle) {
    FakeClock clock(FakeClock::kWaitsBlock);
    ScopedClock use_clock(clock);
    Put("SMS1.tmp", "left in place");  // never consumed: offered again on every pass
    auto spooler = Start();

    // The n-th wait of the spooler thread has begun and blocks.
    auto wait_blocked = [&](std::size_t n) {
        // Both conditions are needed: the count shows which wait was reached, and a pending wait
        // shows the thread is parked in it, not just past it.
        return WaitUntil([&] { return clock.WaitCount() >= n && clock.PendingWaits() >= 1; });
    };
    // Wait 1 is the first change wait, right after the start-up pass offered SMS1.tmp once.
    ASSERT_TRUE(wait_blocked(1));
    EXPECT_EQ(spooler->OfferedCount(), 1u) << "start-up pass";
    for (std::size_t cycle = 1; cycle <= 3; ++cycle) {
        // Advancing 5000 ms lets the change wait time out; the pass that follows offers the file
        // again and then blocks in the 1000 ms pause, wait 2 × cycle.
        clock.Advance(Milliseconds(5000));  // no change came: the time-out lists anyway
        ASSERT_TRUE(wait_blocked(2 * cycle));
        EXPECT_EQ(spooler->OfferedCount(), 1 + cycle);
        // Ending the pause leads to the next change wait, wait 2 × cycle + 1; for cycle 3 that is
        // wait 7.
        clock.Advance(Milliseconds(1000));
        ASSERT_TRUE(wait_blocked(2 * cycle + 1));
    }
    std::vector<Milliseconds> waits = clock.Waits();
    // The waits alternate: even indexes are the 5000 ms change wait, odd ones the 1000 ms pause,
    // e.g. waits[0] is 5000 and waits[1] is 1000.
    for (std::size_t i = 0; i < waits.size(); ++i) {
        EXPECT_EQ(waits[i], Milliseconds(i % 2 == 0 ? 5000 : 1000)) << "wait " << i;
    }
    Stop(*spooler);
}

TEST_F(MessageSpoolerTest, StopRunningDuringAPassEndsItAfterTheCurrentFile) {
    ScopedTimingScale fast(0.001);
    const struct {
        const char* name;
        bool files_before_start;
    } cases[] = {{"start-up pass", true}, {"later pass", false}};
    for (const auto& c : cases) {
        fs::remove_all(m_Folder);
        fs::create_directories(m_Folder);
        auto put_files = [&] {
            for (int i = 1; i <= 4; ++i) {
                Put("SMS" + std::to_string(i) + ".tmp", "text");
            }
        };
        if (c.files_before_start) {
            put_files();
        }
        auto spooler = std::make_unique<RecordingSpooler>();
        spooler->m_bAutoDelete = false;
        // m_bConsume stays false: even unconsumed files must not be offered after the stop.
        spooler->SetSpoolDir(m_Folder);
        std::promise<void> offered;
        std::promise<void> stopped;
        std::shared_future<void> stopped_future = stopped.get_future().share();
        // Only the first file blocks, until StopRunning has returned; that makes the stop land in
        // the middle of a pass with three files still listed.
        spooler->m_OnFile = [&, first = true](const std::string&) mutable {
            if (first) {
                first = false;
                offered.set_value();
                stopped_future.wait();
            }
        };
        ASSERT_TRUE(spooler->CreateThread()) << c.name;
        if (!c.files_before_start) {
            put_files();
        }
        ASSERT_EQ(offered.get_future().wait_for(kRealLimit), std::future_status::ready) << c.name;
        ThreadHandle handle = spooler->Handle();
        // The all-done event was set by Initialize and no worker took it, so StopRunning does not
        // wait for workers.
        spooler->StopRunning();  // returns at once: no worker runs
        stopped.set_value();
        handle.PostThreadMessage(WM_QUIT);
        ASSERT_TRUE(handle.WaitForEnd(kRealLimit)) << c.name;
        handle.Join();
        // Only SMS1.tmp: the pass ends after the file that was being handled when the stop came.
        EXPECT_EQ(spooler->Offered(), (std::vector<std::string>{"SMS1.tmp"})) << c.name;
    }
}

TEST_F(MessageSpoolerTest, MissingFolderEndsTheThreadAtOnceAndTheObjectDeletesItself) {
    std::atomic<bool> deleted{false};
    // Kept as a raw pointer: with m_bAutoDelete left on, the spooler thread frees the object when
    // it ends.
    auto* spooler = new RecordingSpooler(&deleted);
    spooler->SetSpoolDir(m_Home.Path() + "/no-such-folder");
    // The handle is copied before CreateThread, because the object may be gone once the thread
    // starts.
    ThreadHandle handle = spooler->Handle();
    ASSERT_TRUE(spooler->CreateThread());
    // No stop and no WM_QUIT are sent: a missing folder alone ends the thread.
    ASSERT_TRUE(handle.WaitForEnd(kRealLimit));
    handle.Join();
    EXPECT_TRUE(deleted);
}

TEST_F(MessageSpoolerTest, StopBeforeTheThreadStartsEndsItWithoutAPass) {
    Put("SMS1.tmp", "text");
    std::atomic<bool> deleted{false};
    auto* spooler = new RecordingSpooler(&deleted);
    spooler->SetSpoolDir(m_Folder);
    std::atomic<std::size_t> offered{0};
    spooler->m_OnFile = [&](const std::string&) { ++offered; };
    ThreadHandle handle = spooler->Handle();
    // The stop comes before the thread exists; m_bStopRequested keeps it, so InitInstance ends the
    // thread without a pass.
    spooler->StopRunning();
    ASSERT_TRUE(spooler->CreateThread());
    ASSERT_TRUE(handle.WaitForEnd(kRealLimit)) << "the stop must not be lost";
    handle.Join();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(offered, 0u);
}

// A stop that lands while the thread is still starting makes InitInstance fail; the thread then ends
// and deletes the object, which must wait until StopRunning no longer uses it (the sanitizer builds
// see the use after free otherwise).
TEST_F(MessageSpoolerTest, StopRightAfterTheStartNeverOutlivesTheSelfDeletingObject) {
    ScopedTimingScale fast(0.001);
    // Two hundred rounds so the stop lands at many different points of the thread's start-up.
    for (int round = 0; round < 200; ++round) {
        std::atomic<bool> deleted{false};
        auto* spooler = new RecordingSpooler(&deleted);
        spooler->SetSpoolDir(m_Folder);
        ThreadHandle handle = spooler->Handle();
        ASSERT_TRUE(spooler->CreateThread());
        spooler->StopRunning();
        handle.PostThreadMessage(WM_QUIT);
        ASSERT_TRUE(handle.WaitForEnd(kRealLimit)) << "round " << round;
        handle.Join();
        EXPECT_TRUE(deleted) << "round " << round;
    }
}

TEST_F(MessageSpoolerTest, StopRunningReturnsOnlyWhenNoWorkerRuns) {
    ScopedTimingScale fast(0.001);
    auto spooler = Start();
    // Initialize runs on the spooler thread, so the event only exists some time after CreateThread
    // returned.
    ASSERT_TRUE(WaitUntil([&] { return spooler->AllDoneEvent() != nullptr; }));
    std::shared_ptr<Event> all_done = spooler->AllDoneEvent();
    // Taking the auto-reset event clears it, which stands for a worker that is still running.
    ASSERT_TRUE(all_done->Wait(kRealLimit));  // as a derived spooler does when it starts a worker
    std::atomic<bool> returned{false};
    std::thread host([&] {
        spooler->StopRunning();
        returned = true;
    });
    // Fifty real milliseconds give StopRunning time to return too early, were it not waiting for
    // the event.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned) << "a worker still runs";
    all_done->Set();  // the last worker ends
    host.join();
    EXPECT_TRUE(returned);
    ThreadHandle handle = spooler->Handle();
    handle.PostThreadMessage(WM_QUIT);
    // Per the assertion message, the thread's end depends on the all-done event being set again.
    ASSERT_TRUE(handle.WaitForEnd(kRealLimit)) << "ExitInstance found the event set again";
    handle.Join();
}

TEST_F(MessageSpoolerTest, LinkInTheFolderIsNeverOfferedAndNamedInTheLogOnce) {
    // A debug-log key that points the module log at a folder in the temporary home, with logging
    // level 1, so the spooler's log lines can be read back.
    const std::string key = std::string(RegistryLayout::kRoot) + "\\Debug Logs\\SpoolTest";
    ASSERT_EQ(RegistryStore::CreateKey(key), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteString(key, "LogDir", m_Home.Path() + "/logs"), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteDword(key, "LoggingLevel", 1), kRegistrySuccess);
    fs::create_directories(m_Home.Path() + "/logs");
    CDebugLog log;
    log.Open(RegistryLayout::kRoot, "SpoolTest");
    ASSERT_TRUE(log.IsOpen());

    const std::string outside = m_Home.Write("outside/message.tmp", "a complete message elsewhere");
    // A symbolic link to a complete message outside the folder, and a directory with a "*.tmp"
    // name; neither is a regular file.
    fs::create_symlink(outside, m_Folder + "/SMS5.tmp");
    fs::create_directories(m_Folder + "/folder.tmp");
    FakeClock clock(FakeClock::kWaitsRunOut);  // every wait returns at once: many passes
    ScopedClock use_clock(clock);
    auto spooler = std::make_unique<RecordingSpooler>(nullptr, &log);
    spooler->m_bAutoDelete = false;
    spooler->m_bConsume = true;
    spooler->SetSpoolDir(m_Folder);
    ASSERT_TRUE(spooler->CreateThread());
    // Ten waits at two per pass come to about five passes, enough to show the log line is not
    // repeated.
    ASSERT_TRUE(WaitUntil([&] { return clock.WaitCount() >= 10; })) << "five passes";
    Stop(*spooler);

    EXPECT_TRUE(spooler->Offered().empty());
    EXPECT_TRUE(fs::is_symlink(m_Folder + "/SMS5.tmp"));
    // The link's target is untouched: it was neither offered nor deleted through the link.
    EXPECT_EQ(TempHome::Read(outside), "a complete message elsewhere");
    const std::string text = TempHome::Read(log.LogFilePath());
    const auto count = [&](const std::string& what) {
        std::size_t n = 0;
        // Each search starts one past the last hit, so every occurrence is counted.
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("not a regular file: " + m_Folder + "/SMS5.tmp"), 1u) << text;
    EXPECT_EQ(count("not a regular file: " + m_Folder + "/folder.tmp"), 1u) << text;
}

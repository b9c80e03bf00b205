// kestlebury_bench.cpp: messages per second from the text-message spool folder to the simulator peer,
// with one sending thread and with a pool, at several backlogs; prints the cost per hand-over so a
// cost that grows with the backlog shows. Prints figures only.
//   build/bench/kestlebury_bench [backlog ...]     (default: 100 10000 100000)
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "common/message.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "testing/simulator_peer/simulator_peer.h"
#include "textsender/engine/sms_message_spooler.h"
#include "textsender/feeders/feeder_factory.h"
#include "textsender/feeders/message_feeder.h"

namespace fs = std::filesystem;

namespace {

struct Run {
    const char* name;
    const char* protocol;  // decides the thread count
    int threads;
};

bool MakeInstance(const std::string& home, std::uint16_t port) {
    fs::create_directories(home + "/spool/Kestlebury/1");
    fs::create_directories(home + "/spool/Kestlebury/InProccess");
    fs::create_directories(home + "/spool/Kestlebury/Failed");
    fs::create_directories(home + "/spool/error");
    ::setenv("VANTRELL_HOME", home.c_str(), 1);
    RegistryStore::CreateKey(RegistryLayout::kRoot);
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey(RegistryLayout::kRoot)) {
        return false;
    }
    key.CreateSubKey("Servers\\MessageServer");
    key.SetDWORDValue("MinPriority", 1);
    key.SetDWORDValue("MaxPriority", 1);
    FeederSettings& settings = ActiveFeederSettings();
    settings = FeederSettings{};
    settings.IpAddress = "127.0.0.1";
    settings.Port = port;
    settings.UserId = "simulator";
    settings.Password = "simulator";
    settings.MsgSize = 160;
    settings.GroupSMS = 1;
    AppSettings().m_strErrorSpoolDir = home + "/spool/error";
    return true;
}

void Measure(const Run& run, int backlog) {
    SimulatorPeer peer;
    if (!peer.Start()) {
        std::printf("%-12s backlog %7d: the peer did not start\n", run.name, backlog);
        return;
    }
    const std::string home =
        (fs::temp_directory_path() / ("kestlebury-bench-" + std::to_string(::getpid()))).string();
    fs::remove_all(home);
    if (!MakeInstance(home, peer.Port())) {
        std::printf("%-12s backlog %7d: no instance\n", run.name, backlog);
        return;
    }
    const std::string folder = home + "/spool/Kestlebury/1";
    for (int i = 0; i < backlog; ++i) {
        CMessage message;
        message.CreateMessage(folder);
        message.SetMessageKind(1);
        message.SetSendMode(0);
        message.AddDestinationPhone("+49170" + std::to_string(1000000 + i));
        message.WriteMessageContentChunk("benchmark message");
    }
    AppSettings().m_strFeederProtocol = run.protocol;
    auto* spooler = new CSMSMessageSpooler();
    spooler->SetSpoolDir(home + "/spool/Kestlebury");
    spooler->SetThreadCount(run.threads);
    spooler->SetFeederFactory([] { return MakeMessageFeeder("SIMULATOR", nullptr); });
    ThreadHandle thread = spooler->Handle();
    const auto start = std::chrono::steady_clock::now();
    spooler->CreateThread();
    // Done when every file reached the peer or was set aside (a send that failed under load).
    const std::string failed_folder = home + "/spool/Kestlebury/Failed";
    std::size_t failed = 0;
    const auto give_up = start + std::chrono::minutes(30);
    bool all = false;
    while (!all && std::chrono::steady_clock::now() < give_up) {
        all = peer.WaitForMessages(static_cast<std::size_t>(backlog), std::chrono::milliseconds(200));
        if (!all) {
            failed = static_cast<std::size_t>(
                std::distance(fs::directory_iterator(failed_folder), fs::directory_iterator{}));
            if (peer.Messages().size() + failed >= static_cast<std::size_t>(backlog)) {
                break;
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    spooler->StopRunning();
    thread.PostThreadMessage(WM_QUIT);
    thread.Join();
    const std::size_t received = peer.Messages().size();
    std::printf("%-12s backlog %7d: %7zu sent in %8.2f s  %9.1f msg/s  %9.1f us per hand-over%s\n", run.name,
                backlog, received, seconds, received / seconds,
                seconds * 1e6 / static_cast<double>(received > 0 ? received : 1),
                all ? "" : "  (incomplete)");
    peer.Stop();
    fs::remove_all(home);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<int> backlogs;
    for (int i = 1; i < argc; ++i) {
        backlogs.push_back(std::atoi(argv[i]));
    }
    if (backlogs.empty()) {
        backlogs = {100, 10000, 100000};
    }
    // Specified pauses shortened a thousandfold; the peer answers well within the shortened answer wait.
    ScopedTimingScale scale(0.001);
    const Run runs[] = {{"one thread", "SIMULATOR", 1}, {"pool of 15", "HTTP3", 15}};
    for (const Run& run : runs) {
        for (int backlog : backlogs) {
            if (backlog > 0) {
                Measure(run, backlog);
            }
        }
    }
    return 0;
}

// The default instance as ./run.sh makes and runs it: vantrell-setup, the simulator peer program as its
// channel, one message queued with vantrell-queue-sms, "vantrell --headless". Left running, such a
// gateway writes no debug log.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/support/child_process.h"
#include "testing/support/instance_paths.h"
#include "testing/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int RunToEnd(const std::vector<std::string>& args, std::string* output = nullptr) {
    ChildProcess child(args, {});
    child.AwaitOutput("\x01 never printed \x01", 60s);  // returns once the program closed its output
    child.Signal(SIGKILL);
    const int status = child.Wait();
    if (output != nullptr) {
        *output = child.Output();
    }
    return status;
}

// The files below `folder`, by path relative to it.
std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) {
            files.push_back(fs::relative(entry.path(), folder).string());
        }
    }
    return files;
}

// The port the simulator peer program prints on a line of its own (its log lines go beside it).
std::string PortOf(ChildProcess& peer) {
    const auto limit = std::chrono::steady_clock::now() + 30s;
    std::size_t searched = 0;
    while (std::chrono::steady_clock::now() < limit) {
        const std::string& output = peer.Output();
        for (std::size_t end = output.find('\n', searched); end != std::string::npos;
             end = output.find('\n', searched)) {
            const std::string line = output.substr(searched, end - searched);
            searched = end + 1;
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
                return line;
            }
        }
        if (!peer.AwaitOutput("\n", peer.Occurrences("\n") + 1, 1s) && !peer.Started()) {
            break;
        }
    }
    return "";
}

}  // namespace

TEST(DefaultInstanceTest, ASentMessageWritesNoDebugLog) {
    TempHome home;
    const std::string bin = kBinDir + "/";
    std::string output;
    ASSERT_EQ(RunToEnd({bin + "vantrell-setup", "--home", home.Path()}, &output), 0) << output;

    ChildProcess peer({bin + "vantrell-simulator-peer", "--delivery-user", "delivery", "--delivery-password",
                       "delivery", "--record", home.Path() + "/simulator-sent.txt"},
                      {});
    const std::string port = PortOf(peer);
    ASSERT_FALSE(port.empty()) << peer.Output();
    for (const char* side : {"Feeders", "Receivers"}) {
        const std::string key = kRoot + "\\" + side + "\\SIMULATOR";
        ASSERT_EQ(
            RunToEnd({bin + "vantrell-reg", "--home", home.Path(), "set-dword", key, "Port", port}, &output),
            0)
            << output;
    }
    ASSERT_EQ(
        RunToEnd({bin + "vantrell-queue-sms", "--home", home.Path(), "+15550100002", "--", "Hello"}, &output),
        0)
        << output;

    ChildProcess host({bin + "vantrell", "--headless"}, {"VANTRELL_TIMING_SCALE=0.01"});
    ASSERT_TRUE(host.Started());
    const bool sent = host.AwaitOutput("| SMS Message Sent | Size: 5 Mobile: +15550100002, Msgref ", 60s);
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(), 0) << host.Output();
    ASSERT_TRUE(sent) << host.Output();
    peer.Signal(SIGTERM);
    EXPECT_EQ(peer.Wait(), 0);
    EXPECT_EQ(TempHome::Read(home.Path() + "/simulator-sent.txt"), "+15550100002:Hello\n");

    // The module folders are there, ready for a log turned on, and empty.
    for (const char* module : {"Vantrell", "Kestlebury", "Tolvarn", "Hollinbrake", "Quenbridge", "Monitor"}) {
        const std::string folder = home.Path() + "/logs/" + module;
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        EXPECT_EQ(FilesBelow(folder), std::vector<std::string>{}) << folder;
    }
}

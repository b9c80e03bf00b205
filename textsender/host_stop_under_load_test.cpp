// The headless host stopped by SIGTERM while its sending threads are busy: it ends with status 0 and
// every message is either at the simulator peer or still in the spool, none lost on the way.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/message.h"
#include "platform/registry_store.h"
#include "testing/support/child_process.h"
#include "testing/support/instance_paths.h"
#include "testing/support/refusing_simulator_port.h"
#include "testing/support/temp_home.h"
#include "textsender/test_support/fake_channel.h"

namespace {

using namespace std::chrono_literals;

// Big enough that sending is still under way when the signal goes in: the wait below stops at a
// tenth, 200 messages, so up to 1800 may still be unsent.
constexpr int kLoadMessages = 2000;

// Each message gets its own text, which is the key the peer record and the spool are matched on;
// index 7 gives "load-7".
std::string TextOf(int index) {
    return "load-" + std::to_string(index);
}

// The texts the peer accepted, one record line "number:text" each.
std::set<std::string> TextsAtThePeer(const std::string& record) {
    std::set<std::string> texts;
    // Until the peer has written the record the stream fails to open, the loop reads nothing and
    // an empty set comes back, so the wait below just polls again.
    std::ifstream in(record);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first colon splits the line, so "12:load-7" gives "load-7"; a line with no
        // colon is skipped.
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            texts.insert(line.substr(colon + 1));
        }
    }
    return texts;
}

// The texts of every message file left anywhere in the text-message spool.
std::set<std::string> TextsInTheSpool(const std::string& spool, int& unreadable) {
    std::set<std::string> texts;
    // The walk enters every subfolder, so a file counts wherever the host moved it before
    // stopping; only files ending in .tmp are taken as message files.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(spool)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".tmp") {
            continue;
        }
        CMessage message;
        // A file that cannot be read is counted rather than matched, and the test expects none of
        // them.
        if (!message.ReadMessage(entry.path().string())) {
            ++unreadable;
            continue;
        }
        std::string text(static_cast<std::size_t>(message.GetMessageLength()), '\0');
        const int read = message.GetMessageContentChunk(text.data(), static_cast<int>(text.size()));
        // The text is cut to what was actually read, or to nothing when the read returns zero or
        // less.
        text.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
        texts.insert(text);
    }
    return texts;
}

}  // namespace

TEST(HostStopUnderLoadTest, SigtermWhileSendingEndsCleanlyAndLosesNoMessage) {
    const std::string setup_program = kBinDir + "/vantrell-setup";
    const std::string host_program = kBinDir + "/vantrell";
    const std::string peer_program = kBinDir + "/vantrell-simulator-peer";
    for (const std::string& program : {setup_program, host_program, peer_program}) {
        if (!std::filesystem::exists(program)) {
            GTEST_SKIP() << program << " is not built";
        }
    }
    TempHome home;
    {
        ChildProcess setup({setup_program, "--home", home.Path()}, {});
        ASSERT_TRUE(setup.Started());
        ASSERT_EQ(setup.Wait(), 0) << setup.Output();
        ASSERT_TRUE(PointSimulatorChannelsAtARefusingPort());
    }
    const std::string record = home.Path() + "/peer-record.txt";
    ChildProcess peer({peer_program, "--record", record}, {});
    ASSERT_TRUE(peer.AwaitOutput("\n", 30s)) << peer.Output();
    const int port = std::stoi(peer.Output());
    ASSERT_GT(port, 0);
    ASSERT_EQ(RegistryStore::WriteDword(kRoot + "\\Feeders\\SIMULATOR", "Port", static_cast<DWORD>(port)),
              0u);

    const std::string spool = home.Path() + "/spool/Kestlebury";
    for (int i = 0; i < kLoadMessages; ++i) {
        ASSERT_FALSE(WriteMessageFile(spool, {"+15550100002"}, TextOf(i)).empty());
    }

    ChildProcess host({host_program, "--headless"}, {"VANTRELL_TIMING_SCALE=0.001"});
    ASSERT_TRUE(host.Started());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Polls every 10 ms until 200 texts are at the peer or 60 s have passed; the assertion after
    // it makes a timeout a failure.
    while (TextsAtThePeer(record).size() < kLoadMessages / 10 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(TextsAtThePeer(record).size(), static_cast<std::size_t>(kLoadMessages / 10)) << host.Output();
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(), 0) << host.Output().substr(0, 4000);

    // Read again after the host has ended, so texts sent during the stop count as sent.
    const std::set<std::string> sent = TextsAtThePeer(record);
    int unreadable = 0;
    const std::set<std::string> left = TextsInTheSpool(spool, unreadable);
    EXPECT_EQ(unreadable, 0);
    int lost = 0;
    for (int i = 0; i < kLoadMessages; ++i) {
        // A text is lost only when it is in neither set; one found in both is not counted here.
        if (sent.count(TextOf(i)) == 0 && left.count(TextOf(i)) == 0) {
            ++lost;
        }
    }
    EXPECT_EQ(lost, 0) << sent.size() << " sent, " << left.size() << " left in the spool";
}

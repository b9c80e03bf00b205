// A backlog in priority folder 5 while the sending channel's peer is away, end to end: "vantrell
// --headless" on an instance made by vantrell-setup, with a shortened timing profile. Each sending thread
// tries the peer about once per pause between files; once the peer is back, the backlog goes out.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/registry_key.h"
#include "platform/registry_store.h"
#include "testing/http_peer/http_peer.h"
#include "testing/simulator_peer/simulator_peer.h"
#include "testing/support/child_process.h"
#include "testing/support/free_port.h"
#include "testing/support/instance_paths.h"
#include "testing/support/refusing_simulator_port.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"
#include "textsender/test_support/database_feeder_settings.h"
#include "textsender/test_support/fake_channel.h"
#include "textsender/test_support/put_back_count.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The pause between files under the profile the host runs with (1000 ms x 0.05).
constexpr auto kPaceScale = "VANTRELL_TIMING_SCALE=0.05";
constexpr auto kPacePause = 50ms;
constexpr int kPaceBacklog = 100;

class OutagePaceEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& program : {kBinDir + "/vantrell-setup", kBinDir + "/vantrell"}) {
            if (!fs::exists(program)) {
                GTEST_SKIP() << program << " is not built";
            }
        }
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::unsetenv(name);  // the host reaches the loopback peer directly
        }
        ChildProcess setup({kBinDir + "/vantrell-setup", "--home", m_Home.Path()}, {});
        ASSERT_TRUE(setup.Started());
        ASSERT_EQ(setup.Wait(), 0) << setup.Output();
        ASSERT_TRUE(PointSimulatorChannelsAtARefusingPort());
        ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Receivers", "Protocol", ""), 0u);
        // The spooler's debug log counts the tries; a new instance has it off.
        ASSERT_EQ(RegistryStore::WriteDword(kRoot + "\\Debug Logs\\Kestlebury", "LoggingLevel", 1), 0u);
        m_strSpool = m_Home.Path() + "/spool/Kestlebury";
        m_nPort = FreeLoopbackPort();
        ASSERT_NE(m_nPort, 0);
    }
    void TearDown() override {
        if (m_pHost) {
            m_pHost->Signal(SIGTERM);
            m_pHost->Wait();
        }
    }

    void UseHttp3(DWORD threads) {
        const std::string key = kRoot + "\\Feeders\\HTTP3";
        ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Feeders", "Protocol", "HTTP3"), 0u);
        RegistryStore::CreateKey(key);
        ASSERT_EQ(RegistryStore::WriteString(key, "UserId", "demo"), 0u);
        ASSERT_EQ(RegistryStore::WriteDword(key, "MsgSize", 160), 0u);
        ASSERT_EQ(RegistryStore::WriteDword(key, "GroupSMS", 1), 0u);
        CRegistryKey registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(kRoot));
        ASSERT_TRUE(registry.OpenSubKey("Feeders\\HTTP3"));
        registry.SetProtectedValue("Password", "pw");
        ASSERT_EQ(RegistryStore::WriteDword(kRoot + "\\Spoolers\\#1", "ThreadCount", threads), 0u);
        std::ofstream(m_Home.Path() + "/deployment.conf", std::ios::app)
            << "\nHttp3GatewayBase=http://127.0.0.1:" << m_nPort << "\n";
    }
    void UseDatabase() {
        ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Feeders", "Protocol", "DATABASE"), 0u);
        ASSERT_NO_FATAL_FAILURE(ConfigureQueueTable({{"DBDriver", PostgreSqlOdbcDriver()},
                                                     {"DBServer", "127.0.0.1:" + std::to_string(m_nPort)},
                                                     {"DBDatabase", "queue"},
                                                     {"DBUid", "gateway"}},
                                                    "tblSMSQueue"));
    }
    void UseSimulator() {
        ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Feeders", "Protocol", "SIMULATOR"), 0u);
        ASSERT_EQ(RegistryStore::WriteDword(kRoot + "\\Feeders\\SIMULATOR", "Port", m_nPort), 0u);
    }

    void StopHost() {
        m_pHost->Signal(SIGTERM);
        EXPECT_EQ(m_pHost->Wait(), 0);
        m_pHost.reset();
    }
    void ClearSpool() {
        for (int priority = 1; priority <= 5; ++priority) {
            for (const std::string& path : TmpFiles(m_strSpool + "/" + std::to_string(priority))) {
                fs::remove(path);
            }
        }
        for (const std::string& path : TmpFiles(m_strSpool)) {
            fs::remove(path);
        }
    }
    // How often a sending thread has put a file back for want of its peer, by the debug log.
    std::size_t Tries() { return PutBacksInDebugLog(m_Home.Path()); }
    // Tries made while the host runs on for about `span` of real time, and the time it took.
    std::size_t TriesOver(std::chrono::seconds span, std::chrono::milliseconds& took) {
        const auto start = std::chrono::steady_clock::now();
        const std::size_t before = Tries();
        while (std::chrono::steady_clock::now() - start < span) {
            m_pHost->AwaitOutput("\x01", 1s);  // reading keeps the host's notices from filling the pipe
        }
        const std::size_t tries = Tries() - before;
        took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        return tries;
    }

    TempHome m_Home;
    std::string m_strSpool;
    std::uint16_t m_nPort = 0;
    std::unique_ptr<ChildProcess> m_pHost;
};

}  // namespace

// Each row: the channel, its sending threads, how it is pointed at the away peer, what the host says
// about the outage, and how the peer comes back (returning the messages it took per number; none for
// the database, whose return is the database tests' matter).
TEST_F(OutagePaceEndToEndTest, AnAwayPeerIsTriedOncePerPauseAndThreadWithTheBacklogInFolderFive) {
    using PerNumber = std::map<std::string, int>;
    const std::string at = "127.0.0.1:" + std::to_string(m_nPort);
    const struct {
        const char* name;
        int threads;
        std::function<void()> configure;
        std::string says;
        std::function<PerNumber()> bring_back;
    } cases[] = {
        {"HTTP3", 2, [&] { UseHttp3(2); }, "Could not connect to SMSC at " + at,
         [&] {
             HttpPeerOptions options;
             options.port = m_nPort;
             HttpPeer peer(options);
             peer.SetHandler("/sendurl.asp",
                             [](const HttpPeerRequest&) { return HttpPeerReply::Ok("Send Successful"); });
             PerNumber taken;
             EXPECT_TRUE(peer.Start());
             EXPECT_TRUE(WaitUntil([&] { return SpoolFilesLeft(m_strSpool) == 0; }, 60s));
             StopHost();
             for (const HttpPeerRequest& request : peer.Requests()) {
                 ++taken[request.Query("mobileno")];
             }
             return taken;
         }},
        {"SIMULATOR", 1, [&] { UseSimulator(); }, "Could not connect to SMSC at " + at,
         [&] {
             simulator_peer::SimulatorPeerOptions options;
             options.port = m_nPort;
             simulator_peer::SimulatorPeer peer(options);
             PerNumber taken;
             EXPECT_TRUE(peer.Start());
             EXPECT_TRUE(WaitUntil([&] { return SpoolFilesLeft(m_strSpool) == 0; }, 60s));
             StopHost();
             for (const simulator_peer::PeerMessage& message : peer.Messages()) {
                 taken[message.number] += message.accepted ? 1 : 0;
             }
             return taken;
         }},
        {"DATABASE", 1, [&] { UseDatabase(); },
         "Could not connect to SMSC at server " + at + ", database queue (", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.configure());
        fs::create_directories(m_strSpool + "/5");
        std::vector<std::string> numbers;
        for (int i = 0; i < kPaceBacklog; ++i) {
            numbers.push_back(std::to_string(9100000000LL + i));
            ASSERT_FALSE(WriteMessageFile(m_strSpool + "/5", {numbers.back()}, "backlog").empty());
        }
        m_pHost =
            std::make_unique<ChildProcess>(std::vector<std::string>{kBinDir + "/vantrell", "--headless"},
                                           std::vector<std::string>{kPaceScale});
        ASSERT_TRUE(m_pHost->Started());
        ASSERT_TRUE(m_pHost->AwaitOutput(c.says, 30s)) << m_pHost->Output().substr(0, 4000);

        std::chrono::milliseconds took{};
        const std::size_t tries = TriesOver(1s, took);
        // A thread's tries are at least a pause apart; the bound leaves one try to spare.
        const std::size_t most = static_cast<std::size_t>(c.threads) * (took / kPacePause + 2);
        EXPECT_LE(tries, most) << "in " << took.count() << " ms";
        EXPECT_GE(tries, 1u);
        EXPECT_TRUE(TmpFiles(m_strSpool + "/Failed").empty());

        if (!c.bring_back) {
            StopHost();
            EXPECT_EQ(SpoolFilesLeft(m_strSpool), static_cast<std::size_t>(kPaceBacklog));
            ClearSpool();
            continue;
        }
        // The peer comes back: the backlog goes out, each message once.
        const PerNumber taken = c.bring_back();
        for (const std::string& number : numbers) {
            const auto found = taken.find(number);
            EXPECT_EQ(found == taken.end() ? 0 : found->second, 1) << number;
        }
        EXPECT_EQ(taken.size(), numbers.size());
        EXPECT_TRUE(TmpFiles(m_strSpool + "/Failed").empty());
    }
}

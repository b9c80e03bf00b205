// HTTP gateways and web portals that are away, end to end: "vantrell --headless" on an instance made by
// vantrell-setup, with a message waiting in its spool. The operator reads the outage once (the host's
// output), the administrator is sent one notification, the file waits in the spool and goes out once
// the peer is back.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error_message.h"
#include "common/registry_key.h"
#include "platform/registry_store.h"
#include "testing/http_peer/http_peer.h"
#include "testing/support/child_process.h"
#include "testing/support/free_port.h"
#include "testing/support/instance_paths.h"
#include "testing/support/refusing_simulator_port.h"
#include "testing/support/temp_home.h"
#include "textsender/test_support/fake_channel.h"
#include "textsender/test_support/put_back_count.h"
#include "textsender/test_support/test_numbers.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class WebChannelOutageEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& program : {kBinDir + "/vantrell-setup", kBinDir + "/vantrell"}) {
            if (!fs::exists(program)) {
                GTEST_SKIP() << program << " is not built";
            }
        }
        ::unsetenv("http_proxy");  // the host reaches the loopback peer directly
        ChildProcess setup({kBinDir + "/vantrell-setup", "--home", m_Home.Path()}, {});
        ASSERT_TRUE(setup.Started());
        ASSERT_EQ(setup.Wait(), 0) << setup.Output();
        ASSERT_TRUE(PointSimulatorChannelsAtARefusingPort());
        ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Receivers", "Protocol", ""), 0u);
        // The spooler's debug log counts the files put back; a new instance has it off.
        ASSERT_EQ(RegistryStore::WriteDword(kRoot + "\\Debug Logs\\Kestlebury", "LoggingLevel", 1), 0u);
        m_strSpool = m_Home.Path() + "/spool/Kestlebury";
        m_nPort = FreeLoopbackPort();
    }
    void TearDown() override {
        if (m_pHost) {
            m_pHost->Signal(SIGTERM);
            m_pHost->Wait();
        }
    }

    void Configure(const std::string& protocol) {
        const std::string key = kRoot + "\\Feeders\\" + protocol;
        ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Feeders", "Protocol", protocol), 0u);
        RegistryStore::CreateKey(key);
        ASSERT_EQ(RegistryStore::WriteString(key, "UserId", "demo"), 0u);
        ASSERT_EQ(RegistryStore::WriteDword(key, "MsgSize", 160), 0u);
        ASSERT_EQ(RegistryStore::WriteDword(key, "GroupSMS", 1), 0u);
        ASSERT_EQ(RegistryStore::WriteString(key, "IpAddress", "127.0.0.1:" + std::to_string(m_nPort)), 0u);
        CRegistryKey registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(kRoot));
        ASSERT_TRUE(registry.OpenSubKey("Feeders\\" + protocol));
        registry.SetProtectedValue("Password", "pw");
        std::ofstream(m_Home.Path() + "/deployment.conf", std::ios::app)
            << "\nHttp3GatewayBase=http://127.0.0.1:" << m_nPort << "\n";
    }

    // How often a sending thread has put the file back into the spool, by its debug log.
    std::size_t PutBack() { return PutBacksInDebugLog(m_Home.Path()); }
    std::vector<int> NotificationCodes() {
        std::vector<int> codes;
        for (const std::string& path : TmpFiles(m_Home.Path() + "/spool/error")) {
            CErrorMessage notice;
            EXPECT_TRUE(notice.ReadMessageFile(path)) << path;
            codes.push_back(notice.GetErrorCode());
        }
        return codes;
    }

    // With the message waiting and the peer away (or refusing): `says` (and its `reason`) once while the file
    // is put back again and again, and one notification with `code`. Then `bring_back` lets the peer take the
    // message: it goes once, and nothing more is said.
    void ExpectToldOnceThenSent(const std::string& says, const std::string& reason, int code, HttpPeer& peer,
                                const std::function<void()>& bring_back) {
        ASSERT_FALSE(WriteMessageFile(m_strSpool, {kHostNumber}, "waits for the peer").empty());
        m_pHost =
            std::make_unique<ChildProcess>(std::vector<std::string>{kBinDir + "/vantrell", "--headless"},
                                           std::vector<std::string>{"VANTRELL_TIMING_SCALE=0.01"});
        ASSERT_TRUE(m_pHost->Started());
        ASSERT_TRUE(m_pHost->AwaitOutput(says, 30s)) << m_pHost->Output().substr(0, 4000);
        const std::size_t target = PutBack() + 5;
        ASSERT_TRUE(WaitUntil([&] { return PutBack() >= target; }, 30s)) << m_pHost->Output().substr(0, 4000);
        EXPECT_EQ(SpoolFilesLeft(m_strSpool), 1u);
        EXPECT_TRUE(TmpFiles(m_strSpool + "/Failed").empty());

        bring_back();
        ASSERT_TRUE(WaitUntil([&] { return SpoolFilesLeft(m_strSpool) == 0; }, 30s))
            << m_pHost->Output().substr(0, 4000);
        m_pHost->Signal(SIGTERM);
        EXPECT_EQ(m_pHost->Wait(), 0);
        EXPECT_EQ(m_pHost->Occurrences(says), 1) << m_pHost->Output().substr(0, 4000);
        EXPECT_EQ(m_pHost->Occurrences(reason), 1) << m_pHost->Output().substr(0, 4000);
        EXPECT_EQ(m_pHost->Occurrences("Error Sending SMS Message"), 0) << m_pHost->Output().substr(0, 4000);
        EXPECT_EQ(NotificationCodes(), std::vector<int>{code});
        EXPECT_TRUE(TmpFiles(m_strSpool + "/Failed").empty());
        std::size_t delivered = 0;
        for (const HttpPeerRequest& request : peer.Requests()) {
            delivered += request.path == "/sendurl.asp" || request.path == "/eml/ComposeSMS" ? 1 : 0;
        }
        EXPECT_EQ(delivered, 1u) << "sent once";
        m_pHost.reset();
    }

    std::string Refused() const {
        return "127.0.0.1:" + std::to_string(m_nPort) + " (Connection refused (111))";
    }
    std::unique_ptr<HttpPeer> PeerOnThePort() {
        HttpPeerOptions options;
        options.port = m_nPort;
        return std::make_unique<HttpPeer>(options);
    }

    TempHome m_Home;
    std::string m_strSpool;
    std::uint16_t m_nPort = 0;
    std::unique_ptr<ChildProcess> m_pHost;
};

void AnswerThePortal(HttpPeer& peer, const std::atomic<bool>* password_right) {
    peer.SetHandler("/eml/Login", [password_right](const HttpPeerRequest&) {
        return password_right == nullptr || *password_right ? HttpPeerReply::Ok("Welcome")
                                                            : HttpPeerReply::Ok("<p>Login failed</p>");
    });
    peer.SetHandler("/eml/ComposeSMS",
                    [](const HttpPeerRequest&) { return HttpPeerReply::Ok("Message sent"); });
}

}  // namespace

// An HTTP gateway that cannot be reached: the request never left, so the message waits in the spool
// (not in Failed), and the outage is told once, naming the address, the port and the reason.
TEST_F(WebChannelOutageEndToEndTest, AnUnreachableHttpGatewayIsAnOutageNotAFailedMessage) {
    ASSERT_NO_FATAL_FAILURE(Configure("HTTP3"));
    std::unique_ptr<HttpPeer> peer = PeerOnThePort();
    peer->SetHandler("/sendurl.asp",
                     [](const HttpPeerRequest&) { return HttpPeerReply::Ok("Send Successful"); });
    ExpectToldOnceThenSent("Connecting to SMSC | Could not connect to SMSC at " + Refused(),
                           "Connection refused", CErrorMessage::kSMSCAccessError, *peer,
                           [&] { ASSERT_TRUE(peer->Start()); });
}

TEST_F(WebChannelOutageEndToEndTest, AnUnreachableGlobalSmsGatewayIsToldOnce) {
    ASSERT_NO_FATAL_FAILURE(Configure("GLOBALSMS"));
    std::unique_ptr<HttpPeer> peer = PeerOnThePort();
    peer->SetHandler("/sendurl.asp",
                     [](const HttpPeerRequest&) { return HttpPeerReply::Ok("Send Successful"); });
    ExpectToldOnceThenSent("Connecting to SMSC | Could not connect to SMSC at " + Refused(),
                           "Connection refused", CErrorMessage::kSMSCAccessError, *peer,
                           [&] { ASSERT_TRUE(peer->Start()); });
}

TEST_F(WebChannelOutageEndToEndTest, AnUnreachableBsnlPortalIsNamedOnce) {
    ASSERT_NO_FATAL_FAILURE(Configure("BSNLWEB"));
    std::unique_ptr<HttpPeer> peer = PeerOnThePort();
    AnswerThePortal(*peer, nullptr);
    ExpectToldOnceThenSent("Connecting to SMSC | Could not log on to BSNL Website using demo at " + Refused(),
                           "Connection refused", CErrorMessage::kSMSCAccessError, *peer,
                           [&] { ASSERT_TRUE(peer->Start()); });
}

// An HTTP gateway address without "http://": no request can be formed, so none leaves. The messages
// wait in the spool (never in Failed), the outage is told once with the address as written and why,
// and the gateway listening at that address hears nothing.
TEST_F(WebChannelOutageEndToEndTest, AnHttpGatewayAddressThatCannotBeUsedIsToldOnceAndTheMessagesWait) {
    ASSERT_NO_FATAL_FAILURE(Configure("HTTP3"));
    const std::string bare = "127.0.0.1:" + std::to_string(m_nPort);
    std::ofstream(m_Home.Path() + "/deployment.conf", std::ios::app) << "Http3GatewayBase=" << bare << "\n";
    std::unique_ptr<HttpPeer> peer = PeerOnThePort();
    peer->SetHandler("/sendurl.asp",
                     [](const HttpPeerRequest&) { return HttpPeerReply::Ok("Send Successful"); });
    ASSERT_TRUE(peer->Start());
    for (const char* text : {"first", "second"}) {
        ASSERT_FALSE(WriteMessageFile(m_strSpool, {kHostNumber}, text).empty());
    }
    m_pHost = std::make_unique<ChildProcess>(std::vector<std::string>{kBinDir + "/vantrell", "--headless"},
                                             std::vector<std::string>{"VANTRELL_TIMING_SCALE=0.01"});
    ASSERT_TRUE(m_pHost->Started());
    const std::string says = "Connecting to SMSC | Could not connect to SMSC at " + bare +
                             " (the address cannot be used: it does not begin with \"http://\" or "
                             "\"https://\")";
    ASSERT_TRUE(m_pHost->AwaitOutput(says, 30s)) << m_pHost->Output().substr(0, 4000);
    const std::size_t target = PutBack() + 5;
    ASSERT_TRUE(WaitUntil([&] { return PutBack() >= target; }, 30s)) << m_pHost->Output().substr(0, 4000);
    m_pHost->Signal(SIGTERM);
    EXPECT_EQ(m_pHost->Wait(), 0);
    EXPECT_EQ(m_pHost->Occurrences(says), 1) << m_pHost->Output().substr(0, 4000);
    EXPECT_EQ(m_pHost->Occurrences("Error Sending SMS Message"), 0) << m_pHost->Output().substr(0, 4000);
    EXPECT_EQ(NotificationCodes(), std::vector<int>{CErrorMessage::kSMSCAccessError});
    EXPECT_EQ(SpoolFilesLeft(m_strSpool), 2u);
    EXPECT_TRUE(TmpFiles(m_strSpool + "/Failed").empty());
    EXPECT_EQ(peer->RequestCount(), 0u);
    m_pHost.reset();
}

// A portal that refuses the login says so once, with its answer, however often the login is tried.
TEST_F(WebChannelOutageEndToEndTest, ABsnlPortalRefusingTheLoginIsToldOnceWithItsAnswer) {
    ASSERT_NO_FATAL_FAILURE(Configure("BSNLWEB"));
    std::unique_ptr<HttpPeer> peer = PeerOnThePort();
    std::atomic<bool> password_right{false};
    AnswerThePortal(*peer, &password_right);
    ASSERT_TRUE(peer->Start());
    ExpectToldOnceThenSent("Logging on to SMSC | Could not log on to BSNL Website using demo at 127.0.0.1:" +
                               std::to_string(m_nPort) + " (BSNL login failed)",
                           "BSNL login failed", CErrorMessage::kSMSCLoginError, *peer,
                           [&] { password_right = true; });
}

// The web channels inside the headless host: a text-message file dropped into the spool goes to the
// loopback gateway page (GLOBALSMS) or, after a login, into the portal's compose form (BSNLWEB).
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/registry_key.h"
#include "platform/registry_store.h"
#include "testing/http_peer/http_peer.h"
#include "testing/support/child_process.h"
#include "testing/support/instance_paths.h"
#include "testing/support/refusing_simulator_port.h"
#include "testing/support/temp_home.h"
#include "textsender/test_support/fake_channel.h"
#include "textsender/test_support/test_numbers.h"

namespace {

using namespace std::chrono_literals;

// Each test gets its own temporary instance folder, a loopback HTTP peer and the spool path. SetUp
// must finish before Configure or the tests touch the registry, because the instance is only made
// by the setup program there.
class WebEndToEndTest : public ::testing::Test {
protected:
    // The order matters. The instance is made first, then the simulator channels are pointed at
    // the refusing port, then the peer is started, and only then is the spool path stored. An
    // ASSERT that fails earlier leaves m_strSpool empty.
    void SetUp() override {
        for (const std::string& program : {SetupProgram(), HostProgram()}) {
            if (!std::filesystem::exists(program)) {
                // GTEST_SKIP returns from SetUp, so nothing after it runs and the test body is
                // skipped, not failed.
                GTEST_SKIP() << program << " is not built";
            }
        }
        ::unsetenv("http_proxy");  // the host reaches the loopback peer directly
        // The setup program must exit 0. Its output is printed when it does not.
        ChildProcess setup({SetupProgram(), "--home", m_Home.Path()}, {});
        ASSERT_TRUE(setup.Started());
        ASSERT_EQ(setup.Wait(), 0) << setup.Output();
        ASSERT_TRUE(PointSimulatorChannelsAtARefusingPort());
        ASSERT_TRUE(m_Peer.Start());
        // This is the folder the tests drop message files into and that SpoolFiles counts.
        m_strSpool = m_Home.Path() + "/spool/Kestlebury";
    }
    static std::string SetupProgram() { return kBinDir + "/vantrell-setup"; }
    static std::string HostProgram() { return kBinDir + "/vantrell"; }

    // Makes `protocol` the sending channel with the account, a part size and `group` numbers a send.
    void Configure(const std::string& protocol, DWORD group) {
        // For "GLOBALSMS" this is kRoot + "\Feeders\GLOBALSMS". The "Protocol" value one level up
        // names which of these subkeys is used.
        const std::string key = kRoot + "\\Feeders\\" + protocol;
        ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Feeders", "Protocol", protocol), 0u);
        RegistryStore::CreateKey(key);
        ASSERT_EQ(RegistryStore::WriteString(key, "UserId", "vantrell user"), 0u);
        ASSERT_EQ(RegistryStore::WriteString(key, "SenderID", "VANTRELL"), 0u);
        ASSERT_EQ(RegistryStore::WriteDword(key, "MsgSize", 160), 0u);
        // The tests pass 1 for GLOBALSMS and 2 for BSNLWEB. The BSNLWEB test then expects both
        // numbers in one compose form.
        ASSERT_EQ(RegistryStore::WriteDword(key, "GroupSMS", group), 0u);
        // The password is written through SetProtectedValue, not WriteString, so it is stored in
        // protected form. The tests still expect the clear "pw&x" in the requests, and the "&"
        // checks that it survives form and query encoding.
        CRegistryKey registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(kRoot));
        ASSERT_TRUE(registry.OpenSubKey("Feeders\\" + protocol));
        registry.SetProtectedValue("Password", "pw&x");
    }
    // Runs the host until the spool holds no message file (or a limit runs out), then stops it.
    void RunHostUntilSpoolIsEmpty(std::size_t requests) {
        // The host runs headless with VANTRELL_TIMING_SCALE set in its environment.
        ChildProcess host({HostProgram(), "--headless"}, {"VANTRELL_TIMING_SCALE=0.001"});
        ASSERT_TRUE(host.Started());
        // This waits up to 60 s until the peer has seen `requests` requests. On failure it shows
        // at most the first 4000 characters of the host's output.
        ASSERT_TRUE(m_Peer.WaitForRequests(requests, 60000ms)) << host.Output().substr(0, 4000);
        // The host can delete the message file only after the request was answered, so the spool
        // is polled every 10 ms for up to 20 s. Running out of time does not fail here; the
        // caller's SpoolFiles check reports it.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (SpoolFiles() != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        // Exit code 0 after SIGTERM is checked, so the host must stop cleanly on that signal.
        host.Signal(SIGTERM);
        EXPECT_EQ(host.Wait(), 0) << host.Output().substr(0, 4000);
    }
    // This counts only regular files ending in ".tmp", anywhere below the spool. Other files are
    // ignored. A missing spool folder makes the std::filesystem iterator throw.
    std::size_t SpoolFiles() const {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_strSpool)) {
            count += entry.is_regular_file() && entry.path().extension() == ".tmp" ? 1 : 0;
        }
        return count;
    }

    TempHome m_Home;
    HttpPeer m_Peer;
    std::string m_strSpool;
};

}  // namespace

// The gateway base URL is appended to deployment.conf so that GLOBALSMS posts to the loopback
// peer. The text carries an "&" to check that the query encoding keeps it as one value.
TEST_F(WebEndToEndTest, GlobalSmsPostsTheMessageToTheGatewayPage) {
    std::ofstream(m_Home.Path() + "/deployment.conf", std::ios::app)
        << "Http3GatewayBase=" << m_Peer.BaseUrl() << "\n";
    m_Peer.Script("/sendurl.asp", HttpPeerReply::Ok("Send Successful. Message queued"));
    Configure("GLOBALSMS", 1);
    // WriteMessageFile returns the path of the file it wrote. An empty path means it failed.
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {kHostNumber}, "through the gateway & on").empty());

    RunHostUntilSpoolIsEmpty(1);
    EXPECT_EQ(SpoolFiles(), 0u) << "served, so deleted";
    // Query() yields decoded values. So "pw&x" and "through the gateway & on" only match if the
    // host encoded the "&" characters.
    const std::vector<HttpPeerRequest> requests = m_Peer.Requests();
    ASSERT_EQ(requests.size(), 1u) << "sent once";
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/sendurl.asp");
    EXPECT_EQ(requests[0].Query("user"), "vantrell user");
    EXPECT_EQ(requests[0].Query("password"), "pw&x");
    EXPECT_EQ(requests[0].Query("PhoneNumber"), kHostNumber);
    EXPECT_EQ(requests[0].Query("text"), "through the gateway & on");
    EXPECT_EQ(requests[0].Query("sender"), "VANTRELL");
}

TEST_F(WebEndToEndTest, BsnlWebLogsInAndComposesOneFormForTheGroup) {
    // The login handler checks the form fields. Only the right user and password get the "Welcome"
    // reply with the PORTALSESSION cookie; anything else gets "Login failed".
    m_Peer.SetHandler("/eml/Login", [](const HttpPeerRequest& request) {
        if (request.Form("userName") != "vantrell user" || request.Form("password") != "pw&x") {
            return HttpPeerReply::Ok("Login failed");
        }
        HttpPeerReply welcome = HttpPeerReply::Ok("Welcome");
        welcome.set_cookies = {"PORTALSESSION=e2e; Path=/"};
        return welcome;
    });
    // The compose handler answers "Message sent" only when the session cookie from the login comes
    // back. Without it, it answers "Login failed".
    m_Peer.SetHandler("/eml/ComposeSMS", [](const HttpPeerRequest& request) {
        return HttpPeerReply::Ok(request.Cookie("PORTALSESSION") == "e2e" ? "Message sent" : "Login failed");
    });
    Configure("BSNLWEB", 2);
    // IpAddress is the portal's base URL with the peer's port. It is written after Configure has
    // created the key, and its result is not checked.
    RegistryStore::WriteString(kRoot + "\\Feeders\\BSNLWEB", "IpAddress",
                               "http://127.0.0.1:" + std::to_string(m_Peer.Port()));
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {kHostNumber, kOtherHostNumber}, "to the portal").empty());

    // The channel's own login when the sending thread opens it, then a login and the compose form.
    RunHostUntilSpoolIsEmpty(3);
    EXPECT_EQ(SpoolFiles(), 0u) << "served, so deleted";
    std::vector<HttpPeerRequest> composed;
    for (const HttpPeerRequest& request : m_Peer.Requests()) {
        if (request.path == "/eml/ComposeSMS") {
            composed.push_back(request);
        }
    }
    ASSERT_EQ(composed.size(), 1u) << "one form for the group, sent once";
    // The two numbers reach the form joined by a comma, in the order they were written into the
    // message file.
    EXPECT_EQ(composed[0].Form("to"), kHostNumber + "," + kOtherHostNumber);
    EXPECT_EQ(composed[0].Form("body"), "to the portal");
    EXPECT_EQ(composed[0].Form("bodycnt"), "17");
    EXPECT_EQ(composed[0].Cookie("PORTALSESSION"), "e2e");
}

// Runs the vantrell-http-peer program as a user does: a gateway that answers every request with a
// text, pages with texts of their own, and the web-mail portal's login and compose forms.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "testing/support/child_process.h"
#include "testing/support/temp_home.h"

namespace {

// Owned by one test: the program, started with `arguments`, and the address it listens on.
class PeerProgram {
public:
    explicit PeerProgram(std::vector<std::string> arguments) {
        ::unsetenv("http_proxy");
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        // The program path from HTTP_PEER_PROGRAM becomes the first element of the argument list.
        arguments.insert(arguments.begin(), HTTP_PEER_PROGRAM);
        m_pProcess = std::make_unique<ChildProcess>(arguments, std::vector<std::string>{});
        // Waits up to 10 s for the first newline, which the program ends its port line with. If
        // none comes, m_strBase stays empty and Listening() is false.
        if (m_pProcess->AwaitOutput("\n", std::chrono::seconds(10))) {
            const std::string output = m_pProcess->Output();
            m_strBase = "http://127.0.0.1:" + output.substr(0, output.find('\n'));
        }
    }
    // True only when something followed the prefix, i.e. a port line arrived.
    bool Listening() const { return m_strBase.size() > std::string("http://127.0.0.1:").size(); }
    const std::string& Base() const { return m_strBase; }
    ChildProcess& Process() { return *m_pProcess; }
    // Stops the program as a user does; its exit status.
    int Stop() {
        m_pProcess->Signal(SIGTERM);
        return m_pProcess->Wait();
    }

private:
    std::unique_ptr<ChildProcess> m_pProcess;
    std::string m_strBase;
};

}  // namespace

TEST(HttpPeerProgramTest, AnswersEveryRequestWithTheTextOrTheTextOfItsPageAndRecordsIt) {
    TempHome home;
    const std::string record = home.File("requests.txt");
    PeerProgram peer(
        {"--answer", "Send Successful", "--answer-at", "/smsserver/sms10.asp=DebitOk", "--record", record});
    ASSERT_TRUE(peer.Listening()) << peer.Process().Output();
    HttpClient client;
    const HttpReply first = client.Get(peer.Base() + "/sendurl.asp?user=demo&msgtext=Hi%20there");
    EXPECT_EQ(first.nStatus, 200);
    EXPECT_EQ(first.strBody, "Send Successful");
    EXPECT_EQ(client.Get(peer.Base() + "/smsserver/sms10.asp?UserID=demo").strBody, "DebitOk");
    // The CR LF in the body shows the record's escaping: it must come back as the four characters
    // \r\n.
    EXPECT_EQ(client.PostForm(peer.Base() + "/form", "a=1\r\nb").strBody, "Send Successful");
    EXPECT_EQ(peer.Stop(), 0);
    EXPECT_EQ(TempHome::Read(record),
              "GET /sendurl.asp?user=demo&msgtext=Hi%20there\n"
              "GET /smsserver/sms10.asp?UserID=demo\n"
              "POST /form a=1\\r\\nb\n");
    // Output() also carries the program's standard error, where each request target is logged.
    EXPECT_NE(peer.Process().Output().find("GET /sendurl.asp?user=demo&msgtext=Hi%20there\n"),
              std::string::npos)
        << peer.Process().Output();
}

TEST(HttpPeerProgramTest, StatusOptionRefusesEveryRequest) {
    // --status without --answer-at applies to every path, here "/any".
    PeerProgram peer({"--status", "503", "--answer", "busy"});
    ASSERT_TRUE(peer.Listening()) << peer.Process().Output();
    HttpClient client;
    const HttpReply reply = client.Get(peer.Base() + "/any");
    EXPECT_EQ(reply.nStatus, 503);
    EXPECT_EQ(reply.strBody, "busy");
    EXPECT_EQ(peer.Stop(), 0);
}

// The portal's session: a compose form counts only after a login with the right account.
TEST(HttpPeerProgramTest, PortalAnswersTheLoginAndComposeFormsOfASession) {
    PeerProgram peer({"--portal", "demo:secret"});
    ASSERT_TRUE(peer.Listening()) << peer.Process().Output();
    const std::string login = peer.Base() + "/eml/Login";
    const std::string compose = peer.Base() + "/eml/ComposeSMS";
    const std::string form = "mess=-1&cmd=refresh&subject=&body=Hi&bodycnt=2&to=5550100002&cmdSubmit=Send";
    HttpClient session(HttpClient::kKeepCookies);
    // The compose form is posted before any login, so the request carries no session cookie.
    EXPECT_EQ(session.PostForm(compose, form).strBody, "Login failed") << "no session yet";
    EXPECT_EQ(session.PostForm(login, "userName=nobody&password=secret&submit=").strBody,
              "id does not exists");
    EXPECT_EQ(session.PostForm(login, "userName=demo&password=wrong&submit=").strBody, "Login failed");
    // Only this login sets the cookie, which the keeping client then sends with the next compose
    // form.
    EXPECT_EQ(session.PostForm(login, "userName=demo&password=secret&submit=").strBody, "Welcome");
    EXPECT_EQ(session.PostForm(compose, form).strBody, "Message sent");
    HttpClient other;
    // A second client keeps no cookie of the first, so its compose form is refused.
    EXPECT_EQ(other.PostForm(compose, form).strBody, "Login failed") << "another client has no session";
    EXPECT_EQ(peer.Stop(), 0);
}

TEST(HttpPeerProgramTest, HelpAndWrongArguments) {
    ChildProcess help({HTTP_PEER_PROGRAM, "--help"}, {});
    // --help exits 0 with the usage on standard output. Each bad case below must exit 2 and name
    // its reason.
    EXPECT_EQ(help.Wait(), 0);
    EXPECT_NE(help.Output().find("Usage: vantrell-http-peer"), std::string::npos) << help.Output();
    const struct {
        std::vector<std::string> arguments;
        const char* named;
    } cases[] = {
        // clang-format off
        {{"--port", "70000"}, "not a port: 70000"},
        {{"--status", "2000"}, "not an HTTP status: 2000"},
        {{"--answer-at", "page=x"}, "not PATH=TEXT"},
        {{"--portal", "demo"}, "not USER:PASSWORD: demo"},
        {{"--bogus", "1"}, "unknown option: --bogus"},
        {{"--answer"}, "missing value: --answer"},
        // clang-format on
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), HTTP_PEER_PROGRAM);
        ChildProcess wrong(arguments, {});
        EXPECT_EQ(wrong.Wait(), 2) << c.named;
        EXPECT_NE(wrong.Output().find(c.named), std::string::npos) << wrong.Output();
    }
}

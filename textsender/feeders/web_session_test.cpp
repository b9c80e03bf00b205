/*
 * Checks CWebSession from both ends: the static helpers SplitUrl, StatusText and
 * IsTransportFailure against tables, and the two request kinds against an HttpPeer on the loopback
 * that records each request it takes. Each fixture test gets a fresh peer, a temporary home, a
 * recording notice sink and a stop event, and builds its sessions with no log and that stop event.
 * The peer is scripted before a request is made and read afterwards, so each test sees what went
 * on the wire as well as the result.
 */
#include "textsender/feeders/web_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/main_window_port.h"
#include "platform/timing_profile.h"
#include "platform/wake_event.h"
#include "testing/http_peer/http_peer.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"

namespace {

using namespace std::chrono_literals;

TEST(WebSessionSplitTest, ServerBeforeTheFirstSlashObjectAfterIt) {
    const struct {
        const char* name;
        std::string url;
        std::string server;
        std::string host;
        int port;
        std::string object;
        bool usable;
        // Defaults to "" so that the usable rows, whose Problem is empty, need not spell it out.
        const char* problem = "";
    } cases[] = {
        {"bare host, login page", "portal.example//eml/Login", "portal.example", "portal.example", 80,
         "/eml/Login", true},
        {"bare host, compose page", "portal.example/eml/ComposeSMS", "portal.example", "portal.example", 80,
         "eml/ComposeSMS", true},
        {"with http://", "http://portal.example/eml/ComposeSMS", "portal.example", "portal.example", 80,
         "eml/ComposeSMS", true},
        {"port kept", "http://127.0.0.1:8080/sendurl.asp?user=a", "127.0.0.1:8080", "127.0.0.1", 8080,
         "sendurl.asp?user=a", true},
        {"no slash", "portal.example", "portal.example", "portal.example", 80, "", true},
        {"shorter than http://", "http", "", "", 80, "", false, "it names no host"},
        {"port out of range", "host:70000/x", "host:70000", "host", 70000, "x", false,
         "its port is not a number from 1 to 65535"},
        {"port not a number", "host:80a/x", "host:80a", "host", 0, "x", false,
         "its port is not a number from 1 to 65535"},
        {"empty port", "host:/x", "host:", "host", 0, "x", false, "its port is not a number from 1 to 65535"},
        {"blank in the host", "por tal/x", "por tal", "por tal", 80, "x", false,
         "its host name holds more than letters, digits, \".\", \"-\" and \"_\""},
        {"user part in the host", "me@host/x", "me@host", "me@host", 80, "x", false,
         "its host name holds more than letters, digits, \".\", \"-\" and \"_\""},
        {"line break in the object", "host/x\r\nHost: other", "host", "host", 80, "x\r\nHost: other", false,
         "it holds a blank, a control character or a \"#\""},
        {"blank in the object", "host/a b", "host", "host", 80, "a b", false,
         "it holds a blank, a control character or a \"#\""},
        {"https", "https://host/x", "", "", 80, "host/x", false,
         "a web session speaks plain HTTP only, not \"https://\""},
    };
    for (const auto& c : cases) {
        const CWebSession::Address address = CWebSession::SplitUrl(c.url);
        EXPECT_EQ(address.Server, c.server) << c.name;
        EXPECT_EQ(address.Host, c.host) << c.name;
        // An unusable address's port is not compared, so the ports in those rows are not asserted.
        if (c.usable) {
            EXPECT_EQ(address.Port, c.port) << c.name;
        }
        EXPECT_EQ(address.Object, c.object) << c.name;
        EXPECT_EQ(address.Usable, c.usable) << c.name;
        EXPECT_EQ(address.Problem, c.problem) << c.name;
    }
}

// The "%s" in the words for 10 and 11 is kept as it stands; only the unknown numbers get their
// value filled in.
TEST(WebSessionSplitTest, StatusNumbersHaveTheirWords) {
    const struct {
        int status;
        const char* text;
    } cases[] = {
        {10, "Resolving name %s"},
        {11, "Name resolved %s"},
        {20, "Connecting to socket address"},
        {21, "Connected to socket address"},
        {30, "Sending request"},
        {31, "Request sent"},
        {40, ""},
        {41, "Response received"},
        {50, "Closing the connection to the server"},
        {51, "Connection to the server closed"},
        {60, "Handle created"},
        {70, ""},
        {100, "Request complete"},
        {110, "Being redirected"},
        {12, "Unknown status: 12"},
        {-1, "Unknown status: -1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CWebSession::StatusText(c.status), c.text) << c.status;
    }
}

class WebSessionTest : public ::testing::Test {
protected:
    // The proxy variable is cleared so that the client goes straight to the peer on the loopback.
    void SetUp() override {
        ::unsetenv("http_proxy");
        ASSERT_TRUE(m_Peer.Start());
    }
    // The peer's address the way the channels write it: host and port, no scheme.
    std::string Site() const { return "127.0.0.1:" + std::to_string(m_Peer.Port()); }

    TempHome m_Home;
    ScopedTimingScale m_Scale{
        0.01};  // the 30 s low-speed limit becomes 300 ms, raised to the client's 2 s floor
    RecordingMainWindowSink m_Sink;
    // Installing the recording sink lets a test see every notice the session posts.
    ScopedMainWindowSink m_Installed{m_Sink};
    // Passed to every session; only the stop test sets it.
    WakeEvent m_Stop;
    HttpPeer m_Peer;
};

TEST_F(WebSessionTest, QueryRequestIsAPostWithoutBodyAndGivesTheReplyOnStatus200) {
    m_Peer.Script("/sendurl.asp", HttpPeerReply::Ok("Send Successful"));
    CWebSession session(nullptr, &m_Stop);
    std::string reply = "old";
    // The query is sent as written: "%26" reaches the server unchanged and decodes there to "&",
    // so the session does not encode it again. The reply "old" is replaced by the body.
    EXPECT_EQ(session.HttpRequest("http://" + Site() + "/sendurl.asp?user=u%26x&text=Hi%20there", reply),
              CWebSession::kAnswered);
    EXPECT_EQ(reply, "Send Successful");
    ASSERT_EQ(m_Peer.RequestCount(), 1u);
    const HttpPeerRequest request = m_Peer.Requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/sendurl.asp");
    EXPECT_EQ(request.raw_query, "user=u%26x&text=Hi%20there");
    EXPECT_EQ(request.Query("user"), "u&x");
    EXPECT_TRUE(request.body.empty());
}

TEST_F(WebSessionTest, OtherStatusIsReturnedAndLeavesTheReplyAlone) {
    // The 404 answers the query request and the 503 the form request, and neither status touches
    // the reply.
    m_Peer.Script("/page", HttpPeerReply::WithStatus(404, "not here"));
    m_Peer.Script("/page", HttpPeerReply::WithStatus(503, "busy"));
    CWebSession session(nullptr, &m_Stop);
    std::string reply = "kept";
    EXPECT_EQ(session.HttpRequest(Site() + "/page", reply), 404);
    EXPECT_EQ(session.HttpFormRequest(Site() + "/page", "a=1", reply), 503);
    EXPECT_EQ(reply, "kept");
}

TEST_F(WebSessionTest, FormRequestCarriesTheFormAndItsType) {
    m_Peer.Script("/eml/ComposeSMS", HttpPeerReply::Ok("Message sent"));
    CWebSession session(nullptr, &m_Stop);
    std::string reply;
    EXPECT_EQ(session.HttpFormRequest(Site() + "/eml/ComposeSMS", "body=Hi%20there&bodycnt=10", reply),
              CWebSession::kAnswered);
    ASSERT_EQ(m_Peer.RequestCount(), 1u);
    const HttpPeerRequest request = m_Peer.Requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.body, "body=Hi%20there&bodycnt=10");
}

// The portal says so at every try; the sending thread tells the operator once, so the session itself
// posts nothing.
TEST_F(WebSessionTest, PortalRefusalsAreResultsNotNotices) {
    const struct {
        const char* name;
        const char* body;
        int result;
    } cases[] = {
        {"login failed", "<p>Login failed</p>", CWebSession::kLoginFailed},
        {"unknown id", "user id does not exists", CWebSession::kUnknownUser},
        {"both: login failed wins", "Login failed: id does not exists", CWebSession::kLoginFailed},
        {"other words", "Welcome", CWebSession::kAnswered},
    };
    // One session serves every case, so each case also shows that an earlier refusal leaves no
    // trace on the next request.
    CWebSession session(nullptr, &m_Stop);
    for (const auto& c : cases) {
        // Empties the sink, so that NoticeLines only sees what this case posts.
        m_Sink.Take();
        m_Peer.Script("/eml/Login", HttpPeerReply::Ok(c.body));
        std::string reply;
        // The double slash is written the way the channel writes its login address; the object is
        // still "/eml/Login".
        EXPECT_EQ(session.HttpFormRequest(Site() + "//eml/Login", "userName=u", reply), c.result) << c.name;
        EXPECT_TRUE(m_Sink.NoticeLines().empty()) << c.name;
        // A refusal came from a server that answered, so nothing is named as unreached.
        EXPECT_EQ(session.UnreachedReason(), "") << c.name;
    }
    // The same words in a reply to a query request give kAnswered.
    m_Peer.Script("/x", HttpPeerReply::Ok("Login failed"));
    std::string reply;
    EXPECT_EQ(session.HttpRequest(Site() + "/x", reply), CWebSession::kAnswered)
        << "a query request never reads the portal's words";
}

TEST_F(WebSessionTest, AServerThatCannotBeReachedOrAnAddressThatCannotBeUsedIsNamedWithTheReason) {
    // The address is taken while the peer still runs, so that after Stop the form request is aimed
    // at a port that refuses it.
    const std::string site = Site();
    CWebSession session(nullptr, &m_Stop);
    std::string reply;
    // Port 99999 fails the split, so no connection is tried and the reason carries the split's
    // problem behind "the address cannot be used: ".
    EXPECT_EQ(session.HttpRequest("127.0.0.1:99999/sendurl.asp", reply), CWebSession::kNoRequest);
    EXPECT_EQ(session.UnreachedReason(),
              "the address cannot be used: its port is not a number from 1 to 65535");
    EXPECT_EQ(m_Peer.RequestCount(), 0u);
    m_Peer.Stop();
    EXPECT_EQ(session.HttpFormRequest(site + "//eml/Login", "userName=u", reply), CWebSession::kNoRequest);
    EXPECT_EQ(session.UnreachedReason(), "Connection refused (111)");
}

TEST_F(WebSessionTest, CookiesLastForTheSessionAndNoLonger) {
    HttpPeerReply login = HttpPeerReply::Ok("Welcome");
    login.set_cookies = {"JSESSIONID=abc123; Path=/"};
    // Both pages are scripted with -1, and the test relies on these two replies serving all three
    // requests.
    m_Peer.Script("/eml/Login", login, -1);
    m_Peer.Script("/eml/ComposeSMS", HttpPeerReply::Ok("sent"), -1);
    std::string reply;
    {
        CWebSession session(nullptr, &m_Stop);
        // This reply sets the cookie that the next request of the same session must carry.
        ASSERT_EQ(session.HttpFormRequest(Site() + "//eml/Login", "userName=u", reply),
                  CWebSession::kAnswered);
        ASSERT_EQ(session.HttpFormRequest(Site() + "/eml/ComposeSMS", "body=x", reply),
                  CWebSession::kAnswered);
    }
    // A new session starts with a new client, so the cookie taken by the first session does not
    // reach it.
    CWebSession next(nullptr, &m_Stop);
    ASSERT_EQ(next.HttpFormRequest(Site() + "/eml/ComposeSMS", "body=y", reply), CWebSession::kAnswered);
    const std::vector<HttpPeerRequest> requests = m_Peer.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].Cookie("JSESSIONID"), "abc123");
    EXPECT_FALSE(requests[2].HasHeader("Cookie")) << "a new session starts without the old cookies";
}

TEST_F(WebSessionTest, FailuresOnTheWayAreTransportFailures) {
    CWebSession session(nullptr, &m_Stop);
    std::string reply;
    m_Peer.Script("/closed", HttpPeerReply::Close());
    // The peer closes the connection without an answer: the result is kNoRequest, and the client's
    // words fill the reply, cut to at most kMaxErrorText characters.
    const int closed = session.HttpRequest(Site() + "/closed", reply);
    EXPECT_EQ(closed, CWebSession::kNoRequest);
    EXPECT_TRUE(CWebSession::IsTransportFailure(closed));
    EXPECT_FALSE(reply.empty()) << "the client's words";
    EXPECT_LE(reply.size(), CWebSession::kMaxErrorText);

    m_Peer.Script("/stalled", HttpPeerReply::Stall());
    const auto start = std::chrono::steady_clock::now();
    // The stalled peer never answers, so the low-speed limit ends the wait as kTimedOut, well
    // within the 5 s bound.
    const int stalled = session.HttpRequest(Site() + "/stalled", reply);
    EXPECT_EQ(stalled, CWebSession::kTimedOut);
    EXPECT_TRUE(CWebSession::IsTransportFailure(stalled));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Lets go of the connection that the peer is still holding.
    m_Peer.ReleaseStalled();

    const std::size_t before = m_Peer.RequestCount();
    // The blank in "/a b" makes the address unusable, so the peer's count must not grow.
    EXPECT_EQ(session.HttpRequest("127.0.0.1:" + std::to_string(m_Peer.Port()) + "/a b", reply),
              CWebSession::kNoRequest);
    EXPECT_EQ(m_Peer.RequestCount(), before) << "an unusable address sends nothing";
    // Status numbers, the portal's refusals and a stop all mean that the request did not fail on
    // the way.
    for (const int answered : {CWebSession::kAnswered, 404, 500, CWebSession::kLoginFailed,
                               CWebSession::kUnknownUser, CWebSession::kStopped}) {
        EXPECT_FALSE(CWebSession::IsTransportFailure(answered)) << answered;
    }
}

TEST_F(WebSessionTest, StopEndsAWaitOnAStalledSiteWithinASecondOrTwo) {
    // A 3 s limit; the grace the sent request gets after the stop, 200 ms.
    ScopedTimingScale tenth(0.1);
    m_Peer.Script("/stalled", HttpPeerReply::Stall());
    CWebSession session(nullptr, &m_Stop);
    std::thread stopper([&] {
        // The stop is set only once the peer holds the request, so that it cuts short a wait for
        // the answer, not the sending.
        m_Peer.WaitForRequests(1, 5000ms);
        m_Stop.Set();
    });
    const auto start = std::chrono::steady_clock::now();
    std::string reply;
    EXPECT_EQ(session.HttpFormRequest(Site() + "/stalled", "a=1", reply), CWebSession::kStopped);
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    // Well under the 3 s limit, so the stop, not the timeout, must have ended the wait.
    EXPECT_LT(took, 2s);
    m_Peer.ReleaseStalled();
}

}  // namespace

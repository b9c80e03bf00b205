#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/clock.h"
#include "platform/http_client_test_support.h"
#include "platform/timing_profile.h"
#include "platform/wake_event.h"
#include "testing/http_peer/http_peer.h"
#include "testing/support/fake_clock.h"

namespace {

constexpr std::chrono::milliseconds kPeerWaitLimit{5000};

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The loopback peer must never be reached through a proxy of the machine running the tests.
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        ::unsetenv("all_proxy");
        ::unsetenv("ALL_PROXY");
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        std::string error;
        ASSERT_TRUE(m_Peer.Start(&error)) << error;
    }

    HttpPeer m_Peer;
};

}  // namespace

TEST_F(HttpClientTest, GetReachesTheHostAndPortOfTheUrlAndReturnsStatusAndBody) {
    m_Peer.Script("/send.asp", HttpPeerReply::Ok("Send Successful"));
    HttpClient client;
    client.SetUserAgent("WinHTTP Example/1.0");
    const HttpReply reply = client.Get(m_Peer.BaseUrl() + "/send.asp?user=a%20b&to=91");
    ASSERT_TRUE(reply.Answered()) << reply.strError;
    EXPECT_EQ(reply.nStatus, 200);
    EXPECT_TRUE(reply.IsSuccessStatus());
    EXPECT_EQ(reply.strBody, "Send Successful");
    const HttpPeerRequest request = m_Peer.Requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/send.asp?user=a%20b&to=91");
    EXPECT_EQ(request.Query("user"), "a b");
    EXPECT_EQ(request.Header("User-Agent"), "WinHTTP Example/1.0");
    EXPECT_EQ(request.Header("Host"), "127.0.0.1:" + std::to_string(m_Peer.Port()));
}

TEST_F(HttpClientTest, AnErrorStatusIsAnAnswerButNotASuccess) {
    const HttpReply reply = HttpClient().Get(m_Peer.BaseUrl() + "/missing");
    ASSERT_TRUE(reply.Answered());
    EXPECT_EQ(reply.nStatus, 404);
    EXPECT_FALSE(reply.IsSuccessStatus());
    EXPECT_NE(reply.strBody.find("Not Found"), std::string::npos);
}

TEST_F(HttpClientTest, PostCarriesNoBodyAndNoContentTypeAndFormPostCarriesTheForm) {
    m_Peer.SetDefaultReply(HttpPeerReply::Ok("fine"));
    HttpClient client;
    ASSERT_TRUE(client.Post(m_Peer.BaseUrl() + "/sendurl.asp?text=Hi%21").Answered());
    ASSERT_TRUE(
        client.PostForm(m_Peer.BaseUrl() + "/eml/Login", "userName=a%40b&password=p&submit=").Answered());
    const auto requests = m_Peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].Query("text"), "Hi!");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_FALSE(requests[0].HasHeader("Content-Type"));
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[1].body, "userName=a%40b&password=p&submit=");
    EXPECT_EQ(requests[1].Form("userName"), "a@b");
    EXPECT_FALSE(requests[1].HasHeader("Expect"));
}

TEST_F(HttpClientTest, CookiesGoBackOnlyWithinASession) {
    HttpPeerReply login = HttpPeerReply::Ok("welcome");
    login.set_cookies = {"JSESSIONID=abc123; Path=/"};
    m_Peer.Script("/eml/Login", login, -1);
    m_Peer.SetHandler("/eml/ComposeSMS", [](const HttpPeerRequest& request) {
        return HttpPeerReply::Ok(request.Cookie("JSESSIONID") == "abc123" ? "sent" : "Login failed");
    });

    HttpClient session(HttpClient::kKeepCookies);
    ASSERT_TRUE(session.PostForm(m_Peer.BaseUrl() + "/eml/Login", "userName=u").Answered());
    EXPECT_EQ(session.PostForm(m_Peer.BaseUrl() + "/eml/ComposeSMS", "body=x").strBody, "sent");

    HttpClient plain;
    ASSERT_TRUE(plain.PostForm(m_Peer.BaseUrl() + "/eml/Login", "userName=u").Answered());
    EXPECT_EQ(plain.PostForm(m_Peer.BaseUrl() + "/eml/ComposeSMS", "body=x").strBody, "Login failed");
}

namespace {

HttpPeerReply RedirectTo(int status, const std::string& location) {
    HttpPeerReply reply = HttpPeerReply::WithStatus(status, "moved");
    reply.headers = {{"Location", location}};
    return reply;
}

}  // namespace

// Redirects are followed, at most five and only to http or https; the reply is the last answer's.
TEST_F(HttpClientTest, RedirectsAreFollowedUpToFiveToHttpOrHttpsOnly) {
    m_Peer.Script("/landing", HttpPeerReply::Ok("landed"), -1);
    for (int hop = 1; hop <= 6; ++hop) {
        m_Peer.Script("/hop" + std::to_string(hop),
                      RedirectTo(302, hop == 1 ? "/landing" : "/hop" + std::to_string(hop - 1)), -1);
    }
    m_Peer.Script("/moved", RedirectTo(301, m_Peer.BaseUrl() + "/landing"), -1);
    m_Peer.Script("/see-other", RedirectTo(303, "/landing"), -1);
    m_Peer.Script("/to-ftp", RedirectTo(302, "ftp://127.0.0.1:" + std::to_string(m_Peer.Port()) + "/x"), -1);
    m_Peer.Script("/to-file", RedirectTo(302, "file:///etc/passwd"), -1);
    const struct {
        const char* name;
        const char* path;
        bool answered;
        std::size_t requests;
    } cases[] = {
        {"one hop, relative", "/hop1", true, 2}, {"moved for good, absolute", "/moved", true, 2},
        {"see other", "/see-other", true, 2},    {"five hops", "/hop5", true, 6},
        {"six hops", "/hop6", false, 6},         {"to ftp", "/to-ftp", false, 1},
        {"to a file", "/to-file", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = m_Peer.RequestCount();
        const HttpReply reply = HttpClient().Get(m_Peer.BaseUrl() + c.path);
        EXPECT_EQ(reply.Answered(), c.answered) << reply.strError;
        if (c.answered) {
            EXPECT_EQ(reply.nStatus, 200);
            EXPECT_EQ(reply.strBody, "landed");
        }
        EXPECT_EQ(m_Peer.RequestCount() - before, c.requests);
    }
}

// A portal answers its login form with a redirect to the landing page and sets the session cookie
// on the way: the form's POST goes on as a GET carrying the cookie.
TEST_F(HttpClientTest, ALoginAnsweredWithARedirectLandsWithTheSessionCookie) {
    HttpPeerReply login = RedirectTo(302, "/home");
    login.set_cookies = {"JSESSIONID=abc123; Path=/"};
    m_Peer.Script("/eml/Login", login, -1);
    m_Peer.SetHandler("/home", [](const HttpPeerRequest& request) {
        return HttpPeerReply::Ok(request.Cookie("JSESSIONID") == "abc123" ? "Welcome" : "Login failed");
    });
    HttpClient session(HttpClient::kKeepCookies);
    const HttpReply reply = session.PostForm(m_Peer.BaseUrl() + "/eml/Login", "userName=u&password=p");
    ASSERT_TRUE(reply.Answered()) << reply.strError;
    EXPECT_EQ(reply.strBody, "Welcome");
    const auto requests = m_Peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, "/home");
}

TEST_F(HttpClientTest, FailuresThatBringNoAnswerAreNotAnswered) {
    m_Peer.Script("/close", HttpPeerReply::Close());
    const HttpReply closed = HttpClient().Get(m_Peer.BaseUrl() + "/close");
    EXPECT_EQ(closed.outcome, HttpReply::Outcome::kFailed);
    EXPECT_NE(closed.nError, 0);
    EXPECT_FALSE(closed.strError.empty());

    const HttpReply no_scheme = HttpClient().Get("file:///etc/passwd");
    EXPECT_EQ(no_scheme.outcome, HttpReply::Outcome::kFailed);
    EXPECT_TRUE(no_scheme.strBody.empty());

    // A port nobody listens on: the peer's, once it stopped.
    const std::string url = m_Peer.BaseUrl() + "/x";
    m_Peer.Stop();
    EXPECT_EQ(HttpClient().Get(url).outcome, HttpReply::Outcome::kFailed);
}

TEST_F(HttpClientTest, AStalledPeerTimesOutUnderAShortenedProfile) {
    // 30 s low-speed limit -> 150 ms, raised to the 2 s floor; an answer that stops half way ends one
    // window after its last byte.
    ScopedTimingScale fast(0.005);
    const struct {
        const char* name;
        HttpPeerReply reply;
    } cases[] = {
        {"no answer at all", HttpPeerReply::Stall()},
        {"answer stops half way",
         [] {
             HttpPeerReply reply = HttpPeerReply::Ok(std::string(2000, 'x'));
             reply.kind = HttpPeerReply::kStallBody;
             return reply;
         }()},
    };
    for (const auto& c : cases) {
        m_Peer.Script("/slow", c.reply);
        const auto start = std::chrono::steady_clock::now();
        const HttpReply reply = HttpClient().Get(m_Peer.BaseUrl() + "/slow");
        EXPECT_EQ(reply.outcome, HttpReply::Outcome::kTimedOut) << c.name << ": " << reply.strError;
        EXPECT_TRUE(reply.strBody.empty()) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
    }
}

TEST_F(HttpClientTest, ALateAnswerWithinTheLimitArrives) {
    ScopedTimingScale fast(0.01);  // 300 ms low-speed limit, raised to the 2 s floor
    HttpPeerReply late = HttpPeerReply::Ok("late but fine");
    late.delay = std::chrono::milliseconds(100);
    m_Peer.Script("/late", late);
    const HttpReply reply = HttpClient().Get(m_Peer.BaseUrl() + "/late");
    ASSERT_TRUE(reply.Answered()) << reply.strError;
    EXPECT_EQ(reply.strBody, "late but fine");
}

TEST_F(HttpClientTest, TheStopSignalCutsAWaitShort) {
    // The reply limit is 3 s; the grace the sent request gets after the stop, 200 ms.
    ScopedTimingScale fast(0.1);
    m_Peer.Script("/slow", HttpPeerReply::Stall());
    WakeEvent stop;
    HttpClient client;
    client.SetStopSignal(&stop);
    std::thread stopper([&] {
        m_Peer.WaitForRequests(1, kPeerWaitLimit);
        stop.Set();
    });
    const auto start = std::chrono::steady_clock::now();
    const HttpReply reply = client.Get(m_Peer.BaseUrl() + "/slow");
    stopper.join();
    EXPECT_EQ(reply.outcome, HttpReply::Outcome::kStopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Already set: nothing is sent at all.
    EXPECT_EQ(client.Get(m_Peer.BaseUrl() + "/slow").outcome, HttpReply::Outcome::kStopped);
    EXPECT_EQ(m_Peer.RequestCount(), 1u);
}

// A request that went out before the stop may be acted on by the peer: its answer is still taken when
// it comes within the grace, and the request ends stopped, as sent, when it comes later.
TEST_F(HttpClientTest, AfterAStopASentRequestTakesAnAnswerThatComesWithinTheGrace) {
    ScopedTimingScale full(1.0);
    const struct {
        const char* name;
        std::chrono::milliseconds delay;
        bool answered;
    } cases[] = {
        {"within the grace", kStopAnswerGrace / 4, true},
        {"after the grace", kStopAnswerGrace * 3, false},
    };
    for (const auto& c : cases) {
        HttpPeerReply late = HttpPeerReply::Ok("Send Successful");
        late.delay = c.delay;
        m_Peer.Script("/send", late);
        const std::size_t before = m_Peer.RequestCount();
        WakeEvent stop;
        HttpClient client;
        client.SetStopSignal(&stop);
        std::thread stopper([&] {
            m_Peer.WaitForRequests(before + 1, kPeerWaitLimit);
            stop.Set();
        });
        const auto start = std::chrono::steady_clock::now();
        const HttpReply reply = client.Get(m_Peer.BaseUrl() + "/send?n=1");
        const auto took = std::chrono::steady_clock::now() - start;
        stopper.join();
        EXPECT_TRUE(reply.bSent) << c.name;
        if (c.answered) {
            ASSERT_TRUE(reply.Answered()) << c.name << ": " << reply.strError;
            EXPECT_EQ(reply.strBody, "Send Successful") << c.name;
        } else {
            EXPECT_EQ(reply.outcome, HttpReply::Outcome::kStopped) << c.name;
            EXPECT_TRUE(reply.strBody.empty()) << c.name;
            EXPECT_LT(took, c.delay) << c.name << ": the stop did not wait for the late answer";
        }
        // Nothing new goes out after the stop.
        EXPECT_EQ(client.Get(m_Peer.BaseUrl() + "/send?n=2").outcome, HttpReply::Outcome::kStopped) << c.name;
        EXPECT_EQ(m_Peer.RequestCount(), before + 1) << c.name;
    }
}

TEST_F(HttpClientTest, AReplyBeyondTheLimitFailsTheRequest) {
    m_Peer.Script("/huge", HttpPeerReply::Ok(std::string(HttpClient::kMaxReplyBytes + 1, 'x')));
    const HttpReply reply = HttpClient().Get(m_Peer.BaseUrl() + "/huge");
    EXPECT_EQ(reply.outcome, HttpReply::Outcome::kFailed);
    EXPECT_TRUE(reply.strBody.empty());
}

TEST_F(HttpClientTest, RequestsOfOneClientShareOneConnection) {
    m_Peer.SetDefaultReply(HttpPeerReply::Ok("fine"));
    HttpClient client;
    ASSERT_TRUE(client.Get(m_Peer.BaseUrl() + "/a").Answered());
    ASSERT_TRUE(client.Post(m_Peer.BaseUrl() + "/b?x=1").Answered());
    ASSERT_TRUE(client.PostForm(m_Peer.BaseUrl() + "/c", "y=2").Answered());
    ASSERT_TRUE(client.Get(m_Peer.BaseUrl() + "/d").Answered());
    EXPECT_EQ(m_Peer.ConnectionCount(), 1);
    const auto requests = m_Peer.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3].method, "GET");  // no method or body lingers from the POSTs
    EXPECT_EQ(requests[3].body, "");
    // Closed on request, the next request opens a new one.
    client.CloseConnection();
    ASSERT_TRUE(client.Get(m_Peer.BaseUrl() + "/e").Answered());
    EXPECT_EQ(m_Peer.ConnectionCount(), 2);
}

TEST_F(HttpClientTest, AConnectionThePeerClosedBetweenRequestsIsReopenedAndTheRequestSentOnce) {
    HttpPeerReply closing = HttpPeerReply::Ok("first");
    closing.close_after = true;
    m_Peer.Script("/send", closing);
    m_Peer.Script("/send", HttpPeerReply::Ok("second"));
    HttpClient client;
    ASSERT_EQ(client.Get(m_Peer.BaseUrl() + "/send?n=1").strBody, "first");
    ASSERT_TRUE(m_Peer.WaitForOpenConnections(0, kPeerWaitLimit));
    const HttpReply reply = client.Get(m_Peer.BaseUrl() + "/send?n=2");
    ASSERT_TRUE(reply.Answered()) << reply.strError;
    EXPECT_EQ(reply.strBody, "second");
    const auto requests = m_Peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Query("n"), "2");
    EXPECT_EQ(requests[1].connection, 2);
}

// The peer may have acted on a request that got no answer: it is not sent again on a new connection.
TEST_F(HttpClientTest, ARequestThatBrokeAKeptConnectionIsNotSentAgain) {
    m_Peer.Script("/send", HttpPeerReply::Ok("first"));
    m_Peer.Script("/send", HttpPeerReply::Close());
    m_Peer.SetDefaultReply(HttpPeerReply::Ok("a second sending"));
    HttpClient client;
    ASSERT_EQ(client.Get(m_Peer.BaseUrl() + "/send?n=1").strBody, "first");
    const HttpReply reply = client.Get(m_Peer.BaseUrl() + "/send?n=2");
    EXPECT_EQ(reply.outcome, HttpReply::Outcome::kFailed) << reply.strBody;
    EXPECT_TRUE(reply.bSent);
    EXPECT_EQ(m_Peer.RequestCount(), 2u);
    // The client goes on with a new connection.
    EXPECT_EQ(client.Get(m_Peer.BaseUrl() + "/send?n=3").strBody, "a second sending");
    const auto requests = m_Peer.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].Query("n"), "2");
    EXPECT_NE(requests[2].connection, requests[1].connection);
}

// Plain HTTP; http_client_tls_test.cpp runs the same over HTTPS.
TEST_F(HttpClientTest, AKeptConnectionTheGatewayClosedBeforeTheRequestReachedItCostsNoRequest) {
    CheckAKeptConnectionTheGatewayClosedBeforeTheRequestCostsNoRequest(m_Peer);
}

// A gateway that read the request and then reset the connection without an answer may have acted on
// it: as with a close, the request is not sent again.
TEST_F(HttpClientTest, ARequestAGatewayReadAndAnsweredWithAResetIsNotSentAgain) {
    m_Peer.Script("/send", HttpPeerReply::Ok("first"));
    HttpPeerReply reset = HttpPeerReply::Close();
    reset.reset = true;
    m_Peer.Script("/send", reset);
    m_Peer.SetDefaultReply(HttpPeerReply::Ok("a second sending"));
    HttpClient client;
    ASSERT_EQ(client.Get(m_Peer.BaseUrl() + "/send?n=1").strBody, "first");
    const HttpReply reply = client.Get(m_Peer.BaseUrl() + "/send?n=2");
    EXPECT_EQ(reply.outcome, HttpReply::Outcome::kFailed) << reply.strBody;
    EXPECT_TRUE(reply.bSent);
    EXPECT_EQ(m_Peer.RequestCount(), 2u);
}

// Gateways close idle connections after a time-out of their own: a connection idle for longer than
// the client's limit is not used again, whatever the system says of it.
TEST_F(HttpClientTest, AKeptConnectionIdleBeyondTheLimitIsNotUsedAgain) {
    m_Peer.SetDefaultReply(HttpPeerReply::Ok("fine"));
    FakeClock clock;
    ScopedClock installed(clock);
    HttpClient client;
    ASSERT_TRUE(client.Get(m_Peer.BaseUrl() + "/a").Answered());
    clock.Advance(HttpClient::kKeepAliveIdle);
    ASSERT_TRUE(client.Get(m_Peer.BaseUrl() + "/b").Answered());
    clock.Advance(HttpClient::kKeepAliveIdle + std::chrono::milliseconds(1));
    ASSERT_TRUE(client.Get(m_Peer.BaseUrl() + "/c").Answered());
    const auto requests = m_Peer.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].connection, requests[0].connection) << "idle up to the limit: kept";
    EXPECT_NE(requests[2].connection, requests[1].connection) << "idle beyond the limit: a new one";
}

// A client remembers the start of the last URL that passed; whatever it remembers, its answer is the
// full check's, in any order of requests.
TEST(HttpClientUrlTest, ARequestUrlPassesExactlyWhenTheFullCheckPasses) {
    const std::string base = "http://127.0.0.1:8080/send.asp?";
    const std::string cases[] = {
        base + "user=a&pwd=b%20c&to=91",
        base + "user=a b",    // a space, not a URL byte
        base + "user=a\x01",  // a control byte
        base + "user=a#frag&b=%zz",
        base + "user=\xC3\xA9",
        "ftp://127.0.0.1/send.asp?user=a",  // the same query under another start
        "http://127.0.0.1:8080/send.asp",
        "http://127.0.0.1:8080/send.asp?",
        base + "x=1",
        "http://[::1/send.asp?user=a",
        base + "x=2",
        "no url at all?x=1",
        base + "x=3",
    };
    HttpClient client;
    for (int round = 0; round < 2; ++round) {
        for (const std::string& url : cases) {
            EXPECT_EQ(client.CheckRequestUrl(url), HttpClient::CheckUrl(url)) << url;
        }
    }
    EXPECT_EQ(client.CheckRequestUrl(base + "x=4"), 0);
    // Both answers occur in the table.
    EXPECT_NE(HttpClient::CheckUrl(base + "user=a b"), 0);
    EXPECT_NE(HttpClient::CheckUrl("ftp://127.0.0.1/send.asp?user=a"), 0);
}

// An operator is shown the address of a URL that cannot be used as it was written, without the page,
// the query (passwords) or a name and password before the host, and told why.
TEST(HttpClientUrlTest, AnUnusableAddressIsShownAsWrittenWithWhy) {
    const struct {
        const char* url;
        const char* address;
        const char* problem;
    } cases[] = {
        {"127.0.0.1:8080/sendurl.asp?user=a&pwd=secret", "127.0.0.1:8080",
         "it does not begin with \"http://\" or \"https://\""},
        {"ftp://gateway/send?pwd=secret", "ftp://gateway",
         "it does not begin with \"http://\" or \"https://\""},
        {"http://127.0.0.1:99999/send", "http://127.0.0.1:99999", "its port is not a number from 1 to 65535"},
        {"http://127.0.0.1:8080send9.php?password=secret", "http://127.0.0.1:8080send9.php",
         "its port is not a number from 1 to 65535"},
        {"http://me:secret@:8080/send", "http://****@:8080", nullptr},
        {"/sendurl.asp?pwd=secret", "", "it does not begin with \"http://\" or \"https://\""},
        {"http://127.0.0.1:8080/send?to=1", "http://127.0.0.1:8080", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpClient::AddressAsWritten(c.url), c.address) << c.url;
        if (c.problem != nullptr) {
            EXPECT_EQ(HttpClient::UrlProblem(HttpClient::CheckUrl(c.url)), c.problem) << c.url;
        }
    }
}

TEST(PercentEncodeTest, LettersAndDigitsStayEveryOtherByteIsEncoded) {
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"empty", "", ""},
        {"space and punctuation", "Hi there!", "Hi%20there%21"},
        {"byte above 127", "caf\xE9", "caf%E9"},
        {"reserved characters", "a&b=c?d/e+f%", "a%26b%3Dc%3Fd%2Fe%2Bf%25"},
        {"line ends and NUL", std::string("a\r\n\0", 4), "a%0D%0A%00"},
        {"unreserved marks are encoded too", "-_.~", "%2D%5F%2E%7E"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PercentEncode(c.in), c.out) << c.name;
    }
}

/*
 * Exercises HttpPeer through two clients. RawClient writes requests as exact bytes over a plain
 * socket and reads back the exact bytes of the answer; HttpClient posts forms and keeps cookies.
 * HttpPeerTest starts a fresh peer on a free port for each test after clearing proxy variables for
 * the loopback address, and the peer's destructor stops it. The tests cover decoding, the record
 * of a request, the order of scripts, handlers and the default reply, a portal session carried by
 * a cookie, answers that close or stall the connection, and the limit on a request head.
 */
#include "testing/http_peer/http_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/http_client.h"

namespace {

using std::chrono::milliseconds;

// Bounds every wait, so a peer that never answers fails the test instead of hanging it.
constexpr milliseconds kLimit{5000};

// A raw client: the tests see the bytes exactly as the peer sends them.
class RawClient {
public:
    explicit RawClient(std::uint16_t port) {
        m_nFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A refused connect leaves Connected() false; the tests that use Send assert it first.
        m_bConnected = ::connect(m_nFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawClient() { ::close(m_nFd); }
    bool Connected() const { return m_bConnected; }
    void Send(const std::string& bytes) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test process.
        ASSERT_EQ(::send(m_nFd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Everything until `marker` has arrived, the peer closed, or the limit ran out.
    std::string ReadUntil(const std::string& marker) {
        std::string bytes;
        const auto end = std::chrono::steady_clock::now() + kLimit;
        while (bytes.find(marker) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd entry{m_nFd, POLLIN, 0};
            // Polls in 100 ms steps so the deadline is checked even when nothing arrives.
            if (::poll(&entry, 1, 100) <= 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t got = ::recv(m_nFd, chunk, sizeof(chunk), 0);
            // 0 means the peer closed and a negative value means an error such as a reset. Either
            // way Closed() becomes true and the bytes so far are returned.
            if (got <= 0) {
                m_bClosed = true;
                break;
            }
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
        return bytes;
    }
    bool Closed() const { return m_bClosed; }

private:
    int m_nFd = -1;
    bool m_bConnected = false;
    bool m_bClosed = false;
};

class HttpPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("http_proxy");
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        std::string error;
        ASSERT_TRUE(m_Peer.Start(&error)) << error;
        ASSERT_NE(m_Peer.Port(), 0);
    }

    HttpPeer m_Peer;
};

}  // namespace

TEST(HttpPeerDecodeTest, QueriesDecodeBackToTheOriginalBytes) {
    const struct {
        const char* name;
        std::string raw;
        HttpParameters decoded;
    } cases[] = {
        {"empty", "", {}},
        {"plain pairs in order", "user=a&pwd=b", {{"user", "a"}, {"pwd", "b"}}},
        {"escapes in either case", "t=Hi%20there%21%e9", {{"t", "Hi there!\xE9"}}},
        {"plus stays plus", "n=+491701234567", {{"n", "+491701234567"}}},
        {"empty value and bare name", "a=&b", {{"a", ""}, {"b", ""}}},
        {"NUL and line ends", "t=%00%0D%0A", {{"t", std::string("\0\r\n", 3)}}},
        {"broken escape kept", "t=100%&u=%4", {{"t", "100%"}, {"u", "%4"}}},
        {"group joined by an encoded comma", "to=111%2C222", {{"to", "111,222"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpPeerDecodeParameters(c.raw), c.decoded) << c.name;
    }
    // ok starts true, so the check below shows that the broken escape cleared it.
    bool ok = true;
    HttpPeerDecode("100%", &ok);
    EXPECT_FALSE(ok);
    // Whatever the channels' encoder writes, the decoder gives back.
    std::string all_bytes;
    for (int b = 0; b < 256; ++b) {
        all_bytes += static_cast<char>(b);
    }
    // Every byte value 0 to 255, once through PercentEncode, must decode back unchanged and leave
    // ok true.
    EXPECT_EQ(HttpPeerDecode(PercentEncode(all_bytes), &ok), all_bytes);
    EXPECT_TRUE(ok);
}

TEST_F(HttpPeerTest, RecordsTheRawRequestAndAnswersFromTheScriptForItsPath) {
    HttpPeerReply reply = HttpPeerReply::Ok("+OK queued");
    reply.headers = {{"X-Gateway", "test"}};
    m_Peer.Script("/sms/send", reply);
    RawClient client(m_Peer.Port());
    ASSERT_TRUE(client.Connected());
    client.Send(
        "POST /sms/send?user=u&text=Hi%20there HTTP/1.1\r\nHost: gw\r\nX-Odd:   spaced  \r\n"
        "Content-Length: 5\r\n\r\nab=cd");
    const std::string answer = client.ReadUntil("+OK queued");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    // "+OK queued" is 10 bytes, so the peer's Content-Length is 10.
    EXPECT_NE(answer.find("Content-Length: 10\r\n"), std::string::npos);
    EXPECT_NE(answer.find("X-Gateway: test\r\n"), std::string::npos);

    // Waiting on the count, rather than assuming it, keeps the check independent of when the
    // record lands.
    ASSERT_TRUE(m_Peer.WaitForRequests(1, kLimit));
    const HttpPeerRequest request = m_Peer.Requests().at(0);
    EXPECT_EQ(request.connection, 1);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/sms/send?user=u&text=Hi%20there");
    EXPECT_EQ(request.path, "/sms/send");
    EXPECT_EQ(request.raw_query, "user=u&text=Hi%20there");
    EXPECT_EQ(request.version, "HTTP/1.1");
    EXPECT_EQ(request.headers,
              (HttpParameters{{"Host", "gw"}, {"X-Odd", "spaced"}, {"Content-Length", "5"}}));
    EXPECT_EQ(request.Header("x-odd"), "spaced");
    EXPECT_EQ(request.body, "ab=cd");
    EXPECT_EQ(request.Form("ab"), "cd");
    EXPECT_EQ(request.Query("text"), "Hi there");
    EXPECT_FALSE(request.HasQuery("pwd"));

    // The script was used up: the next request to the path gets the default answer, on the same
    // connection.
    client.Send("GET /sms/send HTTP/1.1\r\nHost: gw\r\n\r\n");
    // The default 404 carries an HTML body, so the read waits for its end.
    EXPECT_NE(client.ReadUntil("</html>").find("HTTP/1.1 404 Not Found"), std::string::npos);
    // One connection in all shows the second request reused the first one's keep-alive connection.
    EXPECT_EQ(m_Peer.ConnectionCount(), 1);
}

TEST_F(HttpPeerTest, ScriptsApplyInOrderForTheirPathOrForEveryPath) {
    m_Peer.Script("/a", HttpPeerReply::Ok("a1"));
    m_Peer.Script("", HttpPeerReply::WithStatus(503, "any"));
    m_Peer.Script("/b", HttpPeerReply::Ok("b forever"), -1);
    HttpClient client;
    // The queue is "/a", "" (any path), "/b" (repeating). The first entry that fits "/b" is the
    // any-path one, so the 503 body "any" comes first.
    EXPECT_EQ(client.Get(m_Peer.BaseUrl() + "/b").strBody, "any");
    EXPECT_EQ(client.Get(m_Peer.BaseUrl() + "/a").strBody, "a1");
    EXPECT_EQ(client.Get(m_Peer.BaseUrl() + "/b").strBody, "b forever");
    EXPECT_EQ(client.Get(m_Peer.BaseUrl() + "/b").strBody, "b forever");
    // The one "/a" script was used up and no handler is set, so the default 404 follows.
    EXPECT_EQ(client.Get(m_Peer.BaseUrl() + "/a").nStatus, 404);
    m_Peer.ClearScripts();
    // ClearScripts removed the repeating "/b" script too, so 404 again.
    EXPECT_EQ(client.Get(m_Peer.BaseUrl() + "/b").nStatus, 404);
    m_Peer.SetDefaultReply(HttpPeerReply::WithStatus(200, ""));
    const HttpReply empty = client.Get(m_Peer.BaseUrl() + "/b");
    EXPECT_TRUE(empty.IsSuccessStatus());
    EXPECT_EQ(empty.strBody, "");
}

TEST_F(HttpPeerTest, PlaysAWebPortalWithALoginFormACookieAndAComposeForm) {
    m_Peer.SetHandler("/eml/Login", [](const HttpPeerRequest& request) {
        if (request.Form("userName") != "operator" || request.Form("password") != "p&ss word") {
            return HttpPeerReply::Ok("<html>Login failed</html>");
        }
        HttpPeerReply reply = HttpPeerReply::Ok("<html>Welcome</html>");
        reply.set_cookies = {"SID=s3cr3t; Path=/", "lang=en"};
        return reply;
    });
    m_Peer.SetHandler("/eml/ComposeSMS", [](const HttpPeerRequest& request) {
        if (request.Cookie("SID") != "s3cr3t") {
            return HttpPeerReply::Ok("<html>Login failed</html>");
        }
        return HttpPeerReply::Ok("<html>Message sent to " + request.Form("to") + "</html>");
    });

    HttpClient session(HttpClient::kKeepCookies);
    const std::string base = m_Peer.BaseUrl();
    EXPECT_EQ(session
                  .PostForm(base + "/eml/Login",
                            "userName=operator&password=" + PercentEncode("p&ss word") + "&submit=")
                  .strBody,
              "<html>Welcome</html>");
    EXPECT_EQ(session
                  .PostForm(base + "/eml/ComposeSMS",
                            "mess=-1&body=Hi%20there&bodycnt=10&to=111%2C222&cmdSubmit=Send")
                  .strBody,
              "<html>Message sent to 111,222</html>");

    const auto requests = m_Peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The first request went before any Set-Cookie, so it has no Cookie header.
    EXPECT_FALSE(requests[0].HasHeader("Cookie"));
    EXPECT_EQ(requests[1].Cookie("SID"), "s3cr3t");
    // Both cookies from the login's two Set-Cookie lines come back in the later request.
    EXPECT_EQ(requests[1].Cookie("lang"), "en");
    EXPECT_EQ(requests[1].Form("body"), "Hi there");
    EXPECT_EQ(requests[1].Header("Content-Type"), "application/x-www-form-urlencoded");

    HttpClient stranger(HttpClient::kKeepCookies);
    EXPECT_EQ(stranger.PostForm(base + "/eml/ComposeSMS", "to=1").strBody, "<html>Login failed</html>");
}

TEST_F(HttpPeerTest, CloseWithoutAnswerAndStallsEndTheConnection) {
    m_Peer.Script("/close", HttpPeerReply::Close());
    {
        RawClient client(m_Peer.Port());
        client.Send("GET /close HTTP/1.1\r\nHost: x\r\n\r\n");
        // Close gives no bytes at all before the connection ends.
        EXPECT_EQ(client.ReadUntil("\r\n\r\n"), "");
        EXPECT_TRUE(client.Closed());
    }
    m_Peer.Script("/stall", HttpPeerReply::Stall());
    RawClient client(m_Peer.Port());
    client.Send("GET /stall HTTP/1.1\r\nHost: x\r\n\r\n");
    // The count 2 includes the earlier /close request. Waiting for the stall to be recorded and
    // its connection open makes sure ReleaseStalled comes after it, since a release ends only
    // stalls of earlier requests.
    ASSERT_TRUE(m_Peer.WaitForRequests(2, kLimit));
    // The first client's connection has already ended, so the one open connection is the stalled
    // one.
    ASSERT_TRUE(m_Peer.WaitForOpenConnections(1, kLimit));
    m_Peer.ReleaseStalled();
    EXPECT_EQ(client.ReadUntil("\r\n\r\n"), "");
    EXPECT_TRUE(client.Closed());
    EXPECT_TRUE(m_Peer.WaitForOpenConnections(0, kLimit));
}

TEST_F(HttpPeerTest, StopEndsStalledConnectionsAndOverlongHeadsAreRefused) {
    {
        RawClient client(m_Peer.Port());
        // The request line plus a header of kMaxHeadBytes is beyond the limit with no blank line
        // to end the head, so the peer answers 400.
        client.Send("GET /x HTTP/1.1\r\nX-Long: " + std::string(HttpPeer::kMaxHeadBytes, 'a'));
        EXPECT_NE(client.ReadUntil("\r\n\r\n").find("400"), std::string::npos);
    }
    // A repeating any-path stall: every request to this peer stalls.
    m_Peer.Script("", HttpPeerReply::Stall(), -1);
    RawClient client(m_Peer.Port());
    client.Send("GET /stall HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(m_Peer.WaitForRequests(1, kLimit));
    const auto start = std::chrono::steady_clock::now();
    m_Peer.Stop();
    // Stop must end the stalled connection itself rather than wait for the client to leave.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(m_Peer.OpenConnections(), 0);
}

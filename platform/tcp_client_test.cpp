#include "platform/tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/wake_event.h"

namespace {

// A listening socket on 127.0.0.1 with a port chosen by the system.
class Listener {
public:
    Listener() {
        m_nFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_nFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_nFd, 4);
        socklen_t size = sizeof(address);
        ::getsockname(m_nFd, reinterpret_cast<sockaddr*>(&address), &size);
        m_nPort = ntohs(address.sin_port);
    }
    ~Listener() { ::close(m_nFd); }
    int Accept() { return ::accept(m_nFd, nullptr, nullptr); }
    std::uint16_t Port() const { return m_nPort; }

private:
    int m_nFd = -1;
    std::uint16_t m_nPort = 0;
};

constexpr Milliseconds kIoLimit{2000};

}  // namespace

TEST(TcpClientTest, SendsAndReceivesOverLoopback) {
    Listener listener;
    TcpClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port(), kIoLimit)) << client.LastErrorText();
    const int server = listener.Accept();
    ASSERT_GE(server, 0);
    ASSERT_TRUE(client.SendAll("USER a\r\n", kIoLimit));
    char bytes[16] = {};
    EXPECT_EQ(::recv(server, bytes, sizeof(bytes), 0), 8);
    ASSERT_EQ(::send(server, "+OK\r\n", 5, 0), 5);
    std::string answer = "x";
    EXPECT_EQ(client.Receive(answer, 100, kIoLimit), TcpClient::ReceiveResult::kData);
    EXPECT_EQ(answer, "x+OK\r\n");
    ::close(server);
    answer.clear();
    EXPECT_EQ(client.Receive(answer, 100, kIoLimit), TcpClient::ReceiveResult::kClosed);
    EXPECT_TRUE(answer.empty());
}

TEST(TcpClientTest, ReceiveFromASilentPeerEndsAtTheLimit) {
    Listener listener;
    TcpClient client;
    ASSERT_TRUE(client.Connect("localhost", listener.Port(), kIoLimit)) << client.LastErrorText();
    const int server = listener.Accept();
    std::string answer;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Receive(answer, 100, Milliseconds(50)), TcpClient::ReceiveResult::kTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(client.LastErrorText().empty());
    ::close(server);
}

// A connected client waits in slices; the wait goes on past the first slices, and pieces that came
// together or one by one are each taken whole.
TEST(TcpClientTest, AReceiveWaitsOnPastItsSlicesAndTakesEachPiece) {
    Listener listener;
    TcpClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port(), kIoLimit)) << client.LastErrorText();
    const int server = listener.Accept();
    ASSERT_GE(server, 0);
    std::thread sender([&] {
        std::this_thread::sleep_for(TcpClient::kStopSlice * 3);
        ::send(server, "ab", 2, 0);
    });
    std::string answer;
    EXPECT_EQ(client.Receive(answer, 100, Milliseconds(60000)), TcpClient::ReceiveResult::kData);
    sender.join();
    EXPECT_EQ(answer, "ab");
    // A look takes what is here without waiting, and says so when nothing is.
    ASSERT_EQ(::send(server, "cd", 2, 0), 2);
    ASSERT_EQ(::send(server, "ef", 2, 0), 2);
    std::string more;
    while (more.size() < 4 && client.Receive(more, 100, kIoLimit) == TcpClient::ReceiveResult::kData) {
    }
    EXPECT_EQ(more, "cdef");
    EXPECT_EQ(client.Receive(more, 100, Milliseconds(0)), TcpClient::ReceiveResult::kTimeout);
    EXPECT_EQ(more, "cdef");
    ::close(server);
    EXPECT_EQ(client.Receive(more, 100, Milliseconds(0)), TcpClient::ReceiveResult::kClosed);
}

TEST(TcpClientTest, StopSignalEndsALongReceiveWithinASlice) {
    Listener listener;
    WakeEvent stop;
    TcpClient client;
    client.SetStopSignal(&stop);
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port(), kIoLimit)) << client.LastErrorText();
    const int server = listener.Accept();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.Set();
    });
    std::string answer;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Receive(answer, 100, Milliseconds(60000)), TcpClient::ReceiveResult::kFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(client.WasStopped());
    stopper.join();
    // Once set, no wait starts at all.
    EXPECT_FALSE(client.SendAll(std::string(8 << 20, 'x'), Milliseconds(60000)));
    EXPECT_TRUE(client.WasStopped());
    ::close(server);
}

TEST(TcpClientTest, AnAnswerAlreadyHereIsTakenAfterAStop) {
    Listener listener;
    WakeEvent stop;
    TcpClient client;
    client.SetStopSignal(&stop);
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port(), kIoLimit)) << client.LastErrorText();
    const int server = listener.Accept();
    ASSERT_EQ(::send(server, "+OK\r\n", 5, 0), 5);
    stop.Set();
    std::string answer;
    // Arrived before the wait looked (on loopback it is here once send returned): dropping it would
    // have the message sent twice.
    EXPECT_EQ(client.Receive(answer, 100, Milliseconds(60000)), TcpClient::ReceiveResult::kData);
    EXPECT_EQ(answer, "+OK\r\n");
    EXPECT_EQ(client.Receive(answer, 100, Milliseconds(60000)), TcpClient::ReceiveResult::kFailed);
    EXPECT_TRUE(client.WasStopped());
    ::close(server);
}

// Under a stop grace, a stop found during a wait lets it go on until the grace has passed: an answer
// that comes within it is taken, later waits end once it has passed, and a grace set again starts afresh.
TEST(TcpClientTest, AStopGraceLetsAWaitTakeAnAnswerThatComesWithinIt) {
    Listener listener;
    WakeEvent stop;
    TcpClient client;
    client.SetStopSignal(&stop);
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port(), kIoLimit)) << client.LastErrorText();
    const int server = listener.Accept();
    ASSERT_GE(server, 0);
    const Milliseconds grace{3000};
    client.SetStopGrace(grace);
    stop.Set();
    std::thread answerer([&] {
        std::this_thread::sleep_for(TcpClient::kStopSlice * 3);
        ::send(server, "+OK\r\n", 5, 0);
    });
    std::string answer;
    EXPECT_EQ(client.Receive(answer, 100, Milliseconds(60000)), TcpClient::ReceiveResult::kData);
    answerer.join();
    EXPECT_EQ(answer, "+OK\r\n");
    // Nothing more comes: the wait goes on only for what is left of the grace, not the minute asked.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Receive(answer, 100, Milliseconds(60000)), TcpClient::ReceiveResult::kFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, grace + std::chrono::seconds(2));
    EXPECT_TRUE(client.WasStopped());
    // A grace set again starts afresh.
    client.SetStopGrace(grace);
    std::thread second([&] {
        std::this_thread::sleep_for(TcpClient::kStopSlice * 3);
        ::send(server, "-ERR\r\n", 6, 0);
    });
    answer.clear();
    EXPECT_EQ(client.Receive(answer, 100, Milliseconds(60000)), TcpClient::ReceiveResult::kData);
    second.join();
    EXPECT_EQ(answer, "-ERR\r\n");
    ::close(server);
}

TEST(TcpClientTest, ConnectFailuresAreReportedWithTheirReason) {
    std::uint16_t closed_port = 0;
    {
        Listener listener;
        closed_port = listener.Port();
    }
    // The reason alone: the system's or the resolver's words, "" where they depend on the resolver.
    const struct {
        const char* name;
        const char* host;
        std::uint16_t port;
        const char* reason;
    } cases[] = {
        {"nobody listens", "127.0.0.1", closed_port, "Connection refused (111)"},
        {"name does not resolve", "no-such-host.invalid", 80, ""},
    };
    for (const auto& c : cases) {
        TcpClient client;
        EXPECT_FALSE(client.Connect(c.host, c.port, kIoLimit)) << c.name;
        EXPECT_FALSE(client.IsOpen()) << c.name;
        EXPECT_FALSE(client.LastErrorText().empty()) << c.name;
        ASSERT_FALSE(client.LastReason().empty()) << c.name;
        if (*c.reason != '\0') {
            EXPECT_EQ(client.LastReason(), c.reason) << c.name;
        }
        // The full text names the step and the peer, then the same reason.
        const std::string& text = client.LastErrorText();
        ASSERT_GT(text.size(), client.LastReason().size()) << c.name;
        EXPECT_EQ(text.substr(text.size() - client.LastReason().size()), client.LastReason()) << c.name;
        EXPECT_NE(text.find(c.host), std::string::npos) << text;
    }
}

TEST(TcpClientTest, SendWithoutConnectionFails) {
    TcpClient client;
    EXPECT_FALSE(client.SendAll("x", kIoLimit));
    std::string answer;
    EXPECT_EQ(client.Receive(answer, 10, kIoLimit), TcpClient::ReceiveResult::kClosed);
}

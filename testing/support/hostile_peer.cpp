/*
 * Listens on a loopback port picked by the system and serves one connection on a thread. Serve
 * accepts it, and Login answers login_requests requests as the Script frames and answers them. The
 * Conduct then decides the misbehaviour. m_bMisbehaving is set from that thread and polled by
 * AwaitMisbehaving. m_bStop is set only by the destructor and is checked by each loop about every
 * kSliceMs, so the thread ends and is joined with the object.
 */
#include "testing/support/hostile_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

// How often the serving thread looks at the stop flag.
constexpr int kSliceMs = 20;
// A receive buffer this small fills after a few answers of the channel.
constexpr int kSmallBuffer = 4096;
// Written, or flooded this long, without the channel stalling: it reads everything, and that is flood
// enough.
constexpr std::size_t kPlenty = 8 << 20;
constexpr auto kLongEnough = std::chrono::seconds(2);
// A write that waits this long means the channel no longer reads.
constexpr int kStuckMs = 200;

// A timeout and a poll error both give false.
bool WaitFd(int fd, short events, int ms) {
    pollfd entry{fd, events, 0};
    return ::poll(&entry, 1, ms) > 0;
}

}  // namespace

HostilePeer::HostilePeer(Script script, Conduct conduct) : m_Script(std::move(script)), m_Conduct(conduct) {}

// The flag is set before the join so that Serve leaves its loops. The listening socket is closed
// only afterwards, since Serve polls it.
HostilePeer::~HostilePeer() {
    m_bStop.store(true);
    if (m_Thread.joinable()) {
        m_Thread.join();
    }
    if (m_nListenFd >= 0) {
        ::close(m_nListenFd);
    }
}

bool HostilePeer::Start() {
    m_nListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_nListenFd < 0) {
        return false;
    }
    // Inherited by the accepted socket: the channel's answers fill it soon.
    const int small = kSmallBuffer;
    ::setsockopt(m_nListenFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    // Port 0 in the address lets the system choose, and getsockname then reads the port it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (::bind(m_nListenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_nListenFd, 1) != 0 ||
        ::getsockname(m_nListenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        // On failure no thread starts, and the destructor closes the socket.
        return false;
    }
    m_nPort = ntohs(address.sin_port);
    m_Thread = std::thread([this] { Serve(); });
    return true;
}

bool HostilePeer::AwaitMisbehaving(std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!m_bMisbehaving.load()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void HostilePeer::Serve() {
    int fd = -1;
    while (fd < 0 && !Stopping()) {
        if (WaitFd(m_nListenFd, POLLIN, kSliceMs)) {
            // The socket is accepted non-blocking, so Login and Flood wait through poll rather
            // than blocking in send or recv.
            fd = ::accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        }
    }
    if (fd < 0) {
        return;
    }
    // A failed or stopped login sets no misbehaviour, so AwaitMisbehaving runs out its limit.
    if (Login(fd)) {
        switch (m_Conduct) {
            case Conduct::kSilent:
                m_bMisbehaving.store(true);
                break;
            case Conduct::kStallMidAnswer:
                (void)::send(fd, m_Script.half_answer.data(), m_Script.half_answer.size(), MSG_NOSIGNAL);
                m_bMisbehaving.store(true);
                break;
            case Conduct::kFloodWithoutReading:
                Flood(fd);
                break;
        }
    }
    // Holds the connection open, reading nothing, until the test ends.
    while (!Stopping()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
    }
    ::close(fd);
}

bool HostilePeer::Login(int fd) {
    std::string received;
    for (int answered = 0; answered < m_Script.login_requests;) {
        // Each whole request already buffered is answered before more is read, so two requests
        // arriving in one chunk get two answers. With 25 bytes buffered and a length of 10, 15
        // bytes stay for the next turn.
        const std::size_t length = m_Script.request_length(received);
        if (length != 0) {
            const std::string answer = m_Script.answer(std::string_view(received).substr(0, length));
            received.erase(0, length);
            // On the non-blocking socket a short send counts as failure.
            if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(answer.size())) {
                return false;
            }
            ++answered;
            continue;
        }
        if (Stopping()) {
            return false;
        }
        if (!WaitFd(fd, POLLIN, kSliceMs)) {
            continue;
        }
        char chunk[512];
        const ssize_t got = ::recv(fd, chunk, sizeof(chunk), 0);
        // A result of 0 means the channel closed. EAGAIN or EINTR after a poll just loops again.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            return false;
        }
        if (got > 0) {
            received.append(chunk, static_cast<std::size_t>(got));
        }
    }
    return true;
}

void HostilePeer::Flood(int fd) {
    std::string batch;
    // The batch is whole repeats of flood_unit, at least 16384 bytes long.
    while (batch.size() < 16384) {
        batch += m_Script.flood_unit;
    }
    std::size_t written = 0;
    std::size_t offset = 0;
    const auto started = std::chrono::steady_clock::now();
    while (!Stopping()) {
        const ssize_t sent = ::send(fd, batch.data() + offset, batch.size() - offset, MSG_NOSIGNAL);
        if (sent > 0) {
            written += static_cast<std::size_t>(sent);
            // A send never passes the batch's end, so the offset wraps to 0 only there. With a
            // 16400-byte batch, offset 16000 and 400 sent give 0, and the stream stays a seamless
            // repeat.
            offset = (offset + static_cast<std::size_t>(sent)) % batch.size();
            if (written >= kPlenty || std::chrono::steady_clock::now() - started >= kLongEnough) {
                // The flag stays set, and the flood goes on until the stop.
                m_bMisbehaving.store(true);
            }
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitFd(fd, POLLOUT, kStuckMs)) {
                m_bMisbehaving.store(true);  // the channel has stopped taking what comes
            }
            continue;
        }
        return;  // the channel closed the connection
    }
}

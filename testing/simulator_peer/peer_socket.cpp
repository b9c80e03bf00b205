/*
 * Wraps the few POSIX socket calls the loopback peers use, each bounded by a time limit on the
 * steady clock. ConnectLoopback opens a nonblocking socket so the connect can be waited on with
 * poll, then switches it back to blocking. SendAll sends with MSG_DONTWAIT and polls for room,
 * while ReceiveSome waits with WaitReadable before one blocking recv. PeerSocket owns its
 * descriptor: a move leaves the source at -1 and Close resets it to -1, so a second Close or the
 * destructor of a moved-from socket does nothing.
 */
#include "testing/simulator_peer/peer_socket.h"
#include "platform/system_error.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <utility>

namespace simulator_peer {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Clamped to 0 so an expired deadline makes poll return at once; a negative timeout would make
// poll wait with no limit.
int RemainingMs(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Writes "<step>: <system text>" only when the caller asked for a reason.
void SetError(std::string* error, const std::string& step, int error_number) {
    if (error != nullptr) {
        *error = step + ": " + SystemErrorText(error_number);
    }
}

}  // namespace

// After EINTR it polls again with the time left until one fixed end, so signals never stretch the
// total wait past `limit`. Any ready event counts, including hangup or error; the following recv
// then reports the close or failure.
bool WaitReadable(int fd, std::chrono::milliseconds limit) {
    pollfd entry{fd, POLLIN, 0};
    const auto end = Clock::now() + limit;
    for (;;) {
        int result = poll(&entry, 1, RemainingMs(end));
        if (result > 0) {
            return true;
        }
        if (result == 0 || errno != EINTR) {
            return false;
        }
    }
}

PeerSocket::~PeerSocket() {
    Close();
}

// The source is left at -1 so its destructor does not close the descriptor now owned here.
PeerSocket::PeerSocket(PeerSocket&& other) noexcept : m_nFd(std::exchange(other.m_nFd, -1)) {}

PeerSocket& PeerSocket::operator=(PeerSocket&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before the other one is taken over, so it is not
        // leaked.
        Close();
        m_nFd = std::exchange(other.m_nFd, -1);
    }
    return *this;
}

void PeerSocket::Close() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
    }
}

void PeerSocket::ShutdownBoth() {
    if (m_nFd >= 0) {
        ::shutdown(m_nFd, SHUT_RDWR);
    }
}

// On a nonblocking socket connect usually fails with EINPROGRESS; waiting for POLLOUT and then
// reading SO_ERROR gives the real outcome. A poll timeout is reported as ETIMEDOUT. Each failure
// returns a default socket, and the half-made one is closed by its destructor.
PeerSocket PeerSocket::ConnectLoopback(std::uint16_t port, std::chrono::milliseconds limit,
                                       std::string* error) {
    PeerSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.IsOpen()) {
        SetError(error, "socket", errno);
        return {};
    }
    sockaddr_in address = LoopbackAddress(port);
    if (::connect(socket.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno != EINPROGRESS) {
            SetError(error, "connect 127.0.0.1:" + std::to_string(port), errno);
            return {};
        }
        pollfd entry{socket.Fd(), POLLOUT, 0};
        int result = 0;
        do {
            result = ::poll(&entry, 1, static_cast<int>(limit.count()));
        } while (result < 0 && errno == EINTR);
        if (result <= 0) {
            SetError(error, "connect 127.0.0.1:" + std::to_string(port), result == 0 ? ETIMEDOUT : errno);
            return {};
        }
        int failure = 0;
        socklen_t length = sizeof(failure);
        ::getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &failure, &length);
        if (failure != 0) {
            SetError(error, "connect 127.0.0.1:" + std::to_string(port), failure);
            return {};
        }
    }
    // Blocking mode is restored so the recv in ReceiveSome, reached only after poll reports data,
    // waits normally.
    int flags = ::fcntl(socket.Fd(), F_GETFL);
    ::fcntl(socket.Fd(), F_SETFL, flags & ~O_NONBLOCK);
    return socket;
}

void PeerSocket::SetNoDelay() {
    int yes = 1;
    ::setsockopt(m_nFd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
}

// Partial sends are common: with 10000 bytes and room for 6000, the first send removes 6000, the
// next returns EAGAIN, poll waits for room within the time left, and the loop sends the remaining
// 4000.
bool PeerSocket::SendAll(std::string_view bytes, std::chrono::milliseconds limit) {
    if (m_nFd < 0) {
        return false;
    }
    const auto end = Clock::now() + limit;
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error, which ends in false,
        // instead of a SIGPIPE signal.
        ssize_t sent = ::send(m_nFd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd entry{m_nFd, POLLOUT, 0};
            int result = ::poll(&entry, 1, RemainingMs(end));
            if (result < 0 && errno == EINTR) {
                continue;
            }
            if (result <= 0) {
                return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

// One recv of at most 4096 bytes; anything more stays in the socket for the next call. An orderly
// close returns 0 and appends nothing.
long PeerSocket::ReceiveSome(std::string& into, std::chrono::milliseconds limit) {
    if (m_nFd < 0 || !WaitReadable(m_nFd, limit)) {
        return -1;
    }
    char buffer[4096];
    ssize_t received = 0;
    do {
        received = ::recv(m_nFd, buffer, sizeof(buffer), 0);
    } while (received < 0 && errno == EINTR);
    if (received > 0) {
        into.append(buffer, static_cast<std::size_t>(received));
    }
    return received < 0 ? -1 : static_cast<long>(received);
}

}  // namespace simulator_peer

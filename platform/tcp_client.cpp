/*
 * Implements a TCP client over a POSIX socket that a shared Event can stop. Connect resolves IPv4
 * addresses and connects without blocking, then makes the socket blocking so Receive can wait
 * inside recv in SO_RCVTIMEO slices. Sends and zero-limit looks use MSG_DONTWAIT, and a stall in a
 * send or on a socket that is not blocking waits in poll through WaitFor. Waits look at the stop
 * event at least every kStopSlice and may allow a grace before ending. Every failure goes through
 * Fail, which keeps the error number and its text for the caller.
 */
#include "platform/tcp_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/system_error.h"
#include "platform/wake_event.h"

namespace {

// Converts a limit to poll's int milliseconds: 0 or less means no wait, and anything past the
// largest int is cut down to it.
int ToPollMs(Milliseconds limit) {
    if (limit.count() <= 0) {
        return 0;
    }
    if (limit.count() > 0x7fffffff) {
        return 0x7fffffff;
    }
    return static_cast<int>(limit.count());
}

}  // namespace

TcpClient::~TcpClient() {
    Close();
}

// The source is left without a socket (-1), so its destructor closes nothing; the stop event
// pointer is copied and stays in the source as well.
TcpClient::TcpClient(TcpClient&& other) noexcept
    : m_nFd(std::exchange(other.m_nFd, -1)),
      m_bBlocking(std::exchange(other.m_bBlocking, false)),
      m_ReceiveTimeout(std::exchange(other.m_ReceiveTimeout, Milliseconds(0))),
      m_pStop(other.m_pStop),
      m_StopGrace(std::exchange(other.m_StopGrace, Milliseconds(0))),
      m_bGraceRunning(std::exchange(other.m_bGraceRunning, false)),
      m_GraceEnd(other.m_GraceEnd),
      m_nLastError(other.m_nLastError),
      m_strLastError(std::move(other.m_strLastError)),
      m_strLastReason(std::move(other.m_strLastReason)) {}

TcpClient& TcpClient::operator=(TcpClient&& other) noexcept {
    if (this != &other) {
        // Closes this object's own socket before taking over the other one, so that socket is not
        // leaked.
        Close();
        m_nFd = std::exchange(other.m_nFd, -1);
        m_bBlocking = std::exchange(other.m_bBlocking, false);
        m_ReceiveTimeout = std::exchange(other.m_ReceiveTimeout, Milliseconds(0));
        m_pStop = other.m_pStop;
        m_StopGrace = std::exchange(other.m_StopGrace, Milliseconds(0));
        m_bGraceRunning = std::exchange(other.m_bGraceRunning, false);
        m_GraceEnd = other.m_GraceEnd;
        m_nLastError = other.m_nLastError;
        m_strLastError = std::move(other.m_strLastError);
        m_strLastReason = std::move(other.m_strLastReason);
    }
    return *this;
}

void TcpClient::Close() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
    }
    // Clearing the cached receive time-out makes ReceiveBlocking set SO_RCVTIMEO again on the next
    // socket.
    m_bBlocking = false;
    m_ReceiveTimeout = Milliseconds(0);
}

void TcpClient::Attach(int fd) {
    Close();
    // Close cleared the blocking flag, so receives on an attached socket go through WaitFor and
    // MSG_DONTWAIT.
    m_nFd = fd;
}

void TcpClient::Fail(int error, const std::string& step) {
    // Keeps the number, the bare text, and a full message made of the step, a colon, and that
    // text.
    m_nLastError = error;
    m_strLastReason = SystemErrorText(error);
    m_strLastError = step + ": " + m_strLastReason;
}

bool TcpClient::WasStopped() const {
    return m_nLastError == ECANCELED;
}

void TcpClient::SetStopGrace(Milliseconds grace) {
    m_StopGrace = grace;
    m_bGraceRunning = false;
}

bool TcpClient::StopEndsWait() {
    if (m_pStop == nullptr || !m_pStop->IsSet()) {
        return false;
    }
    // With no grace, a stop that is set ends the wait at once.
    if (m_StopGrace.count() <= 0) {
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    // The grace starts at the first look after the stop is set and is not restarted later: with
    // 2000 ms, waits go on for 2 s after that look. It stays running until SetStopGrace is called
    // again.
    if (!m_bGraceRunning) {
        m_bGraceRunning = true;
        m_GraceEnd = now + m_StopGrace;
    }
    return now >= m_GraceEnd;
}

bool TcpClient::WaitFor(short events, Milliseconds limit) {
    // Deadline-based so signals that interrupt poll do not stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // A look without waiting still looks: what already arrived is taken in after a stop too.
        if (limit.count() > 0 && StopEndsWait()) {
            // What already arrived is still taken: an answer dropped here would have its message
            // sent again.
            pollfd look{m_nFd, events, 0};
            // Polls without waiting; only when nothing is ready is the wait reported as stopped,
            // with ECANCELED.
            if (::poll(&look, 1, 0) > 0) {
                return true;
            }
            Fail(ECANCELED, "wait (stop requested)");
            return false;
        }
        pollfd entry{m_nFd, events, 0};
        auto left = std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
        // The wait is cut into slices only when there is a stop event, so that event is looked at
        // again at least every kStopSlice; without one, poll gets all the remaining time.
        const bool sliced = m_pStop != nullptr && left > kStopSlice;
        if (sliced) {
            left = kStopSlice;  // look at the stop signal again after this slice
        }
        const int ready = ::poll(&entry, 1, ToPollMs(left));
        if (ready > 0) {
            return true;
        }
        // A slice that ran out while time is still left goes back to the stop check with a freshly
        // computed remainder.
        if (ready == 0 && sliced) {
            continue;
        }
        if (ready == 0) {
            Fail(ETIMEDOUT, "wait");
            return false;
        }
        // EINTR goes back to the loop with the time left; any other poll error ends the wait with
        // its errno.
        if (errno != EINTR) {
            Fail(errno, "poll");
            return false;
        }
    }
}

bool TcpClient::Connect(const std::string& host, std::uint16_t port, Milliseconds limit) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0 || found == nullptr) {
        // getaddrinfo codes are not errno values: only EAI_SYSTEM carries one, and every other
        // code is reported as EHOSTUNREACH with gai_strerror's text.
        m_nLastError = resolved == EAI_SYSTEM ? errno : EHOSTUNREACH;
        m_strLastReason = ::gai_strerror(resolved);
        m_strLastError = "resolve " + host + ": " + m_strLastReason;
        return false;
    }
    bool connected = false;
    // Tries each resolved address until one connects; a failed try closes its socket, so what Fail
    // recorded last is the failure reported.
    for (addrinfo* entry = found; entry != nullptr && !connected; entry = entry->ai_next) {
        const int fd =
            ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, entry->ai_protocol);
        if (fd < 0) {
            Fail(errno, "socket");
            continue;
        }
        // Stored before connecting because WaitFor polls m_nFd.
        m_nFd = fd;
        if (::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            if (WaitFor(POLLOUT, limit)) {
                int error = 0;
                socklen_t size = sizeof(error);
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
                if (error == 0) {
                    connected = true;
                } else {
                    Fail(error, "connect to " + host + ":" + service);
                }
            }
        } else {
            Fail(errno, "connect to " + host + ":" + service);
        }
        if (!connected) {
            Close();
        }
    }
    ::freeaddrinfo(found);
    if (connected) {
        const int one = 1;
        ::setsockopt(m_nFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        // From here on the receive waits by itself (no poll before each piece); looks and sends
        // still never block, through MSG_DONTWAIT.
        m_bBlocking = ::fcntl(m_nFd, F_SETFL, 0) == 0;
    }
    return connected;
}

bool TcpClient::SendAll(std::string_view bytes, Milliseconds limit) {
    if (m_nFd < 0) {
        Fail(ENOTCONN, "send");
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE; MSG_DONTWAIT keeps the
        // blocking socket from blocking here.
        const ssize_t sent =
            ::send(m_nFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Each stall gets the full `limit` again, so a send that stalls more than once can
            // take longer than `limit` in total.
            if (!WaitFor(POLLOUT, limit)) {
                return false;
            }
            continue;
        }
        // A send of 0 bytes while bytes are still pending is taken as a broken connection.
        Fail(sent < 0 ? errno : EPIPE, "send");
        return false;
    }
    return true;
}

TcpClient::ReceiveResult TcpClient::ReceiveOnce(std::string& buffer, std::size_t max_bytes, int flags) {
    const std::size_t old_size = buffer.size();
    // The buffer grows in place so recv appends after the bytes already there; it is cut back to
    // what arrived, or to its old size on any result without data.
    buffer.resize(old_size + max_bytes);
    for (;;) {
        const ssize_t got = ::recv(m_nFd, buffer.data() + old_size, max_bytes, flags);
        if (got > 0) {
            buffer.resize(old_size + static_cast<std::size_t>(got));
            return ReceiveResult::kData;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        buffer.resize(old_size);
        if (got == 0) {
            Fail(ECONNRESET, "receive (closed by peer)");
            return ReceiveResult::kClosed;
        }
        // EAGAIN means nothing had arrived for a look with MSG_DONTWAIT, or the SO_RCVTIMEO slice
        // ran out on a blocking socket; both are reported as a time-out.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            Fail(ETIMEDOUT, "receive");
            return ReceiveResult::kTimeout;
        }
        Fail(errno, "receive");
        return ReceiveResult::kFailed;
    }
}

TcpClient::ReceiveResult TcpClient::ReceiveBlocking(std::string& buffer, std::size_t max_bytes,
                                                    Milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (StopEndsWait()) {
            // What already arrived is still taken: an answer dropped here would have its message
            // sent again.
            const ReceiveResult look = ReceiveOnce(buffer, max_bytes, MSG_DONTWAIT);
            // Data or a closed peer found by this look is returned as it is; only an empty look
            // becomes the stop failure.
            if (look != ReceiveResult::kTimeout) {
                return look;
            }
            Fail(ECANCELED, "wait (stop requested)");
            return ReceiveResult::kFailed;
        }
        const auto left =
            std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            Fail(ETIMEDOUT, "wait");
            return ReceiveResult::kTimeout;
        }
        // Slices of kStopSlice also without a stop signal: the time-out is then set once per
        // connection, not before every piece.
        const Milliseconds slice = std::min(left, kStopSlice);
        // m_ReceiveTimeout caches the SO_RCVTIMEO set last, so setsockopt runs only when the slice
        // changes: for the first receive on a connection, or for a shorter last slice before the
        // deadline.
        if (slice != m_ReceiveTimeout) {
            timeval timeout{};
            timeout.tv_sec = static_cast<time_t>(slice.count() / 1000);
            timeout.tv_usec = static_cast<suseconds_t>((slice.count() % 1000) * 1000);
            if (::setsockopt(m_nFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0) {
                Fail(errno, "receive time-out");
                return ReceiveResult::kFailed;
            }
            m_ReceiveTimeout = slice;
        }
        const ReceiveResult result = ReceiveOnce(buffer, max_bytes, 0);
        if (result != ReceiveResult::kTimeout) {
            return result;
        }
    }
}

TcpClient::ReceiveResult TcpClient::Receive(std::string& buffer, std::size_t max_bytes, Milliseconds limit) {
    if (m_nFd < 0) {
        Fail(ENOTCONN, "receive");
        return ReceiveResult::kClosed;
    }
    if (max_bytes == 0) {
        Fail(ENOBUFS, "receive");
        return ReceiveResult::kFailed;
    }
    if (limit.count() <= 0) {
        // A look without waiting is the receive itself.
        return ReceiveOnce(buffer, max_bytes, MSG_DONTWAIT);
    }
    // A blocking socket waits inside recv; otherwise poll waits first, and the recv then only
    // takes what is already there.
    if (m_bBlocking) {
        return ReceiveBlocking(buffer, max_bytes, limit);
    }
    if (!WaitFor(POLLIN, limit)) {
        // WaitFor recorded why it ended: a plain time-out becomes kTimeout, and a stop or a poll
        // error becomes kFailed.
        return m_nLastError == ETIMEDOUT ? ReceiveResult::kTimeout : ReceiveResult::kFailed;
    }
    return ReceiveOnce(buffer, max_bytes, MSG_DONTWAIT);
}

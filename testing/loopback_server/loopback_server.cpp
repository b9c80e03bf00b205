#include "testing/loopback_server/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <utility>

#include "platform/system_error.h"

namespace test_peers {

namespace {

// How often the accept thread clears away connections that have ended.
constexpr int kReapIntervalMs = 200;

// Sum over every server in the process, in nanoseconds, of the CPU time of peer threads that have
// ended; running threads are not in it.
std::atomic<long long> g_EndedThreadsCpuNs{0};

// Runs `body` as a named peer thread and adds the thread's CPU time to the total when it ends.
template <typename Body>
std::thread PeerThread(Body body) {
    return std::thread([body = std::move(body)]() mutable {
        ::pthread_setname_np(::pthread_self(), LoopbackServer::kThreadName);
        body();
        // Read after `body` returns, so it covers the thread's whole life; 1 s and 250000000 ns
        // add 1250000000.
        timespec used{};
        if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) == 0) {
            g_EndedThreadsCpuNs += static_cast<long long>(used.tv_sec) * 1000000000LL + used.tv_nsec;
        }
    });
}

}  // namespace

std::chrono::nanoseconds LoopbackServer::EndedThreadsCpu() {
    return std::chrono::nanoseconds(g_EndedThreadsCpuNs.load());
}

LoopbackServer::LoopbackServer(std::uint16_t port, int backlog,
                               std::function<void(const std::string&)> on_log)
    : m_nWantedPort(port), m_nBacklog(backlog), m_OnLog(std::move(on_log)) {}

LoopbackServer::~LoopbackServer() {
    Stop();
}

bool LoopbackServer::Start(std::string* error) {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Closing the listener leaves m_bStarted false and no socket open, so Start may be called
    // again.
    auto fail = [&](const std::string& step) {
        if (error != nullptr) {
            *error = step + ": " + SystemErrorText(errno);
        }
        if (m_nListenFd >= 0) {
            ::close(m_nListenFd);
            m_nListenFd = -1;
        }
        return false;
    };
    if (m_bStarted) {
        if (error != nullptr) {
            *error = "already started";
        }
        return false;
    }
    m_nListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_nListenFd < 0) {
        return fail("socket");
    }
    int yes = 1;
    ::setsockopt(m_nListenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_nWantedPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_nListenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        return fail("bind 127.0.0.1:" + std::to_string(m_nWantedPort));
    }
    if (::listen(m_nListenFd, m_nBacklog) != 0) {
        return fail("listen");
    }
    socklen_t length = sizeof(address);
    // With port 0 the kernel picks a free port; getsockname reads it back for Port().
    if (::getsockname(m_nListenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return fail("getsockname");
    }
    m_nPort = ntohs(address.sin_port);
    m_nStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_nStopFd < 0) {
        return fail("eventfd");
    }
    // Set under m_Lock together with starting the thread, so a concurrent Stop sees either no
    // start or a thread it can join.
    m_bStarted = true;
    m_AcceptThread = PeerThread([this] { AcceptLoop(); });
    return true;
}

void LoopbackServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (!m_bStarted || m_bStopping) {
            return;
        }
        m_bStopping = true;
    }
    std::uint64_t one = 1;
    // Writing 1 makes the eventfd readable, which ends the accept thread's poll and every
    // connection wait that includes StopFd.
    [[maybe_unused]] ssize_t ignored = ::write(m_nStopFd, &one, sizeof(one));
    if (m_AcceptThread.joinable()) {
        m_AcceptThread.join();
    }
    // The accept thread is joined first, so no connection is added after the list is taken;
    // connection threads are joined outside m_Lock because ending one may call
    // NoteConnectionClosed, which needs that lock.
    std::vector<Slot> connections;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (Slot& slot : m_Connections) {
            slot.connection->Hangup();
        }
        connections.swap(m_Connections);
    }
    for (Slot& slot : connections) {
        slot.thread.join();
    }
    connections.clear();
    ::close(m_nListenFd);
    m_nListenFd = -1;
    ::close(m_nStopFd);
    m_nStopFd = -1;
}

std::uint16_t LoopbackServer::Port() const {
    return m_nPort;
}

int LoopbackServer::ConnectionCount() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nConnections;
}

int LoopbackServer::OpenConnections() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nOpen;
}

bool LoopbackServer::WaitForOpenConnections(int count, std::chrono::milliseconds limit) const {
    // Exact match: with `count` 2, an open count that jumps from 1 to 3 never satisfies it.
    return WaitUntil(limit, [&] { return m_nOpen == count; });
}

void LoopbackServer::Log(const std::string& line) const {
    if (m_OnLog) {
        m_OnLog(line);
    }
}

void LoopbackServer::NoteConnectionClosed() {
    --m_nOpen;
    m_Changed.notify_all();
}

void LoopbackServer::ForEachConnection(const std::function<void(LoopbackConnection&)>& visit) {
    for (Slot& slot : m_Connections) {
        visit(*slot.connection);
    }
}

bool LoopbackServer::WaitUntil(std::chrono::milliseconds limit, const std::function<bool()>& reached) const {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, limit, reached);
}

void LoopbackServer::AcceptLoop() {
    int next_id = 1;
    for (;;) {
        pollfd entries[2] = {{m_nListenFd, POLLIN, 0}, {m_nStopFd, POLLIN, 0}};
        // The 200 ms time-out makes the loop reap finished connections even when nothing arrives.
        const int result = ::poll(entries, 2, kReapIntervalMs);
        if (result < 0 && errno != EINTR) {
            Log("poll failed: " + SystemErrorText(errno));
            return;
        }
        if (result > 0 && entries[1].revents != 0) {
            return;
        }
        ReapFinished();
        if (result <= 0 || entries[0].revents == 0) {
            continue;
        }
        const int fd = ::accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            Log("accept failed: " + SystemErrorText(errno));
            continue;
        }
        // Held across NewConnection, the counters and the push, so waiters never see a count
        // without its slot. Moving the slot moves only the unique_ptr, so the raw pointer the
        // thread got stays valid.
        std::lock_guard<std::mutex> lock(m_Lock);
        Slot slot;
        slot.connection = NewConnection(next_id++, fd);
        ++m_nConnections;
        ++m_nOpen;
        LoopbackConnection* connection = slot.connection.get();
        slot.thread = PeerThread([connection] { connection->Run(); });
        m_Connections.push_back(std::move(slot));
        m_Changed.notify_all();
    }
}

void LoopbackServer::ReapFinished() {
    // Finished slots are moved out under m_Lock and joined after it is released; their connections
    // are destroyed when `finished` leaves scope.
    std::vector<Slot> finished;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (auto it = m_Connections.begin(); it != m_Connections.end();) {
            if (it->connection->IsFinished()) {
                finished.push_back(std::move(*it));
                it = m_Connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Slot& slot : finished) {
        slot.thread.join();
    }
}

}  // namespace test_peers

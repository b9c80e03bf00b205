// loopback_server.h: the part every threaded loopback test peer shares. A listening socket on
// 127.0.0.1, a stop signal, one thread that accepts connections and clears away the ones that have
// ended, one thread per connection, and the connection counts a test waits for.
//
// The server keeps real time on purpose: tests may shorten the timing profile of the code they test,
// and the other end of the wire must not move with it.
//
// Everything in testing/loopback_server lives in namespace test_peers, so that no name of a test peer
// can meet a name of the system in a test program.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_peers {

// One accepted connection. Created on the accept thread, run on a thread of its own, and deleted
// only after that thread was joined.
class LoopbackConnection {
public:
    virtual ~LoopbackConnection() = default;

    // Serves the connection until it ends; marks it finished as its very last step.
    virtual void Run() = 0;
    // True once Run() no longer touches the object, so its thread may be joined.
    virtual bool IsFinished() const = 0;
    // Called from Stop, with the server's lock held, to end waits that the stop signal does not end.
    virtual void Hangup() {}
};

// A base for the peers. Owns the listening socket, the stop signal (an eventfd set once on Stop), the
// accept thread and the connection threads. The peer's own records share the base's lock, so one
// condition wakes every wait. Public calls are safe from any thread. Not copyable.
class LoopbackServer {
public:
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Listens on 127.0.0.1 and starts accepting. False, with the reason in `error`, when it cannot.
    bool Start(std::string* error = nullptr);
    // Sets the stop signal, hangs up every connection, closes the listener and joins all threads.
    // Safe to call twice. A peer calls it from its own destructor, while its connections may still
    // use it.
    void Stop();
    std::uint16_t Port() const;

    int ConnectionCount() const;  // connections accepted so far
    int OpenConnections() const;  // connections still open
    // Waits at most `limit` of real time; true once exactly `count` connections are open.
    bool WaitForOpenConnections(int count, std::chrono::milliseconds limit) const;

    // The threads of every peer are named kThreadName, so a benchmark can tell the peer's CPU time
    // from the gateway's; a thread adds its own CPU time here when it ends.
    static constexpr const char* kThreadName = "test-peer";
    static std::chrono::nanoseconds EndedThreadsCpu();

protected:
    // `port` 0: any free port. `backlog` as for listen(2). `on_log` may be empty.
    LoopbackServer(std::uint16_t port, int backlog, std::function<void(const std::string&)> on_log);
    virtual ~LoopbackServer();

    // Makes the connection for a socket just accepted; called on the accept thread with m_Lock held.
    // The connection owns `fd` from then on.
    virtual std::unique_ptr<LoopbackConnection> NewConnection(int id, int fd) = 0;

    void Log(const std::string& line) const;
    // Readable once Stop began; every wait of a connection includes it.
    int StopFd() const { return m_nStopFd; }
    // Caller holds m_Lock. Counts a connection as closed and wakes the waiters.
    void NoteConnectionClosed();
    // Caller holds m_Lock. Calls `visit` for every connection not yet cleared away.
    void ForEachConnection(const std::function<void(LoopbackConnection&)>& visit);
    // Waits at most `limit` until `reached` (called with m_Lock held) is true.
    bool WaitUntil(std::chrono::milliseconds limit, const std::function<bool()>& reached) const;

    mutable std::mutex m_Lock;
    mutable std::condition_variable m_Changed;  // signalled on every record
    bool m_bStopping = false;                   // guarded by m_Lock

private:
    struct Slot {
        std::unique_ptr<LoopbackConnection> connection;
        std::thread thread;
    };

    void AcceptLoop();
    void ReapFinished();

    const std::uint16_t m_nWantedPort;                      // read-only
    const int m_nBacklog;                                   // read-only
    const std::function<void(const std::string&)> m_OnLog;  // read-only
    int m_nListenFd = -1;                                   // used by the accept thread once it runs
    std::uint16_t m_nPort = 0;                              // read-only once started
    int m_nStopFd = -1;                                     // read-only once started
    std::thread m_AcceptThread;
    bool m_bStarted = false;          // guarded by m_Lock
    std::vector<Slot> m_Connections;  // guarded by m_Lock
    int m_nConnections = 0;           // guarded by m_Lock
    int m_nOpen = 0;                  // guarded by m_Lock
};

}  // namespace test_peers

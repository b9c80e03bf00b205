// silent_server.h: a loopback server that takes every connection and never answers, as a database
// server does that hangs before its log-in answer.
#pragma once
#include <cstddef>
#include <cstdint>

// Listens on 127.0.0.1 at a port of the system's choosing and never accepts: the system completes
// each connection in the listen queue, so a client connects, writes its first request and then waits
// for an answer that never comes. Owned by one test; closes the socket when it goes. Not copyable.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // 0 when no socket could be made to listen.
    std::uint16_t Port() const { return m_nPort; }
    // The connections made so far (all wait in the queue); 0 on an error.
    std::size_t Connections() const;

private:
    int m_nFd = -1;
    std::uint16_t m_nPort = 0;
};

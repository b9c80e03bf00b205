// peer_socket.h: the few POSIX socket steps the loopback test peers need, each with a time limit.
// Loopback only: a test peer never listens on or connects to any other address.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace simulator_peer {

// Owns one socket descriptor and closes it when destroyed. Movable, not copyable. One thread uses it
// at a time, except ShutdownBoth, which any thread may call to wake the user out of a wait.
class PeerSocket {
public:
    PeerSocket() = default;
    explicit PeerSocket(int fd) : m_nFd(fd) {}
    ~PeerSocket();
    PeerSocket(PeerSocket&& other) noexcept;
    PeerSocket& operator=(PeerSocket&& other) noexcept;
    PeerSocket(const PeerSocket&) = delete;
    PeerSocket& operator=(const PeerSocket&) = delete;

    // Connects to 127.0.0.1 at `port` within `limit`. An invalid socket and the reason on failure.
    static PeerSocket ConnectLoopback(std::uint16_t port, std::chrono::milliseconds limit,
                                      std::string* error);

    int Fd() const { return m_nFd; }
    bool IsOpen() const { return m_nFd >= 0; }
    void Close();
    // Shuts both directions down without closing the descriptor, so a waiting thread sees the end.
    void ShutdownBoth();
    // Sends each segment at once (no coalescing of small writes by the kernel).
    void SetNoDelay();

    // Sends every byte, waiting at most `limit` in all for room; false on an error, a closed peer or
    // the limit running out.
    bool SendAll(std::string_view bytes, std::chrono::milliseconds limit);
    // Waits at most `limit` for data, then appends what one receive returns to `into`. Returns the
    // count received, 0 when the peer closed, -1 on an error or when the limit ran out.
    long ReceiveSome(std::string& into, std::chrono::milliseconds limit);

private:
    int m_nFd = -1;
};

// Waits at most `limit` until `fd` has data to read (or was closed); true when it has.
bool WaitReadable(int fd, std::chrono::milliseconds limit);

}  // namespace simulator_peer

// tcp_client.h: one outgoing TCP connection over IPv4 with a time limit on every wait.
// Channels build on it (the simulator and SMPP feeders, the poll server's socket).
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

class WakeEvent;

// Owned by one thread at a time (a channel object and the thread that drives it); owns the socket
// descriptor and closes it when destroyed. Movable, not copyable. Every failure leaves the system's
// reason in LastError() and LastErrorText(); the text is logged by the caller's step, never twice.
// With a stop signal set, every wait (connect, send, receive) also ends within kStopSlice once the
// signal is set, failing with ECANCELED; a look without waiting (a zero limit) still looks. A stop
// grace (SetStopGrace) lets the waits go on for a while after the stop, for an answer already due.
// A connection made by Connect waits for bytes in the receive itself, in slices of at most
// kStopSlice, so a piece that arrives costs one call; an attached descriptor is polled first.
class TcpClient {
public:
    // Outcome of a receive.
    enum class ReceiveResult {
        kData,     // at least one byte arrived
        kClosed,   // the peer closed the connection (or it was never open)
        kTimeout,  // nothing arrived within the limit
        kFailed,   // a socket error (LastError)
    };

    // How often a wait looks at the stop signal.
    static constexpr Milliseconds kStopSlice{100};

    TcpClient() = default;
    ~TcpClient();  // Close()
    TcpClient(TcpClient&& other) noexcept;
    TcpClient& operator=(TcpClient&& other) noexcept;
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Resolves `host` (a dotted address or a name, IPv4 only) and connects to `port` within `limit`.
    // Closes an earlier connection first. False when the name does not resolve, the peer refuses or
    // the limit runs out.
    bool Connect(const std::string& host, std::uint16_t port, Milliseconds limit);
    // Takes over an already connected descriptor (a server's accepted socket).
    void Attach(int fd);
    bool IsOpen() const { return m_nFd >= 0; }
    int Fd() const { return m_nFd; }
    void Close();
    // The signal that cuts every wait short (borrowed; must outlive its use here); null for none.
    void SetStopSignal(const WakeEvent* stop) { m_pStop = stop; }
    // True when the last failure was a wait cut short by the stop signal.
    bool WasStopped() const;
    // Above 0: a wait that finds the stop signal set goes on (each within its own limit) until `grace`
    // has passed since a wait first found it, for the answer to a request that already went out.
    // 0, the default, lets the stop end every wait at once. Each call starts afresh.
    void SetStopGrace(Milliseconds grace);

    // Sends every byte, waiting at most `limit` for room each time the socket is full. False on an
    // error, a closed connection or when the limit ran out.
    bool SendAll(std::string_view bytes, Milliseconds limit);
    // Waits at most `limit` for bytes and appends what arrived (up to `max_bytes`) to `buffer`.
    ReceiveResult Receive(std::string& buffer, std::size_t max_bytes, Milliseconds limit);

    int LastError() const { return m_nLastError; }
    const std::string& LastErrorText() const { return m_strLastError; }
    // The same reason without the step ("Connection refused (111)"), for a text that names the peer
    // itself.
    const std::string& LastReason() const { return m_strLastReason; }

private:
    void Fail(int error, const std::string& step);
    bool WaitFor(short events, Milliseconds limit);  // false: time-out (errno 0) or failure
    // True when the stop signal is set and no stop grace is left: the wait ends now.
    bool StopEndsWait();
    // One recv with `flags` appending to `buffer`; kTimeout when nothing came (EAGAIN).
    ReceiveResult ReceiveOnce(std::string& buffer, std::size_t max_bytes, int flags);
    // Receive on a blocking descriptor: the recv waits, each time for at most one slice.
    ReceiveResult ReceiveBlocking(std::string& buffer, std::size_t max_bytes, Milliseconds limit);

    int m_nFd = -1;
    bool m_bBlocking = false;            // the descriptor blocks; every look and send says MSG_DONTWAIT
    Milliseconds m_ReceiveTimeout{0};    // SO_RCVTIMEO as last set; 0: not set
    const WakeEvent* m_pStop = nullptr;  // borrowed
    Milliseconds m_StopGrace{0};         // SetStopGrace; 0: none
    bool m_bGraceRunning = false;        // a wait found the stop within the grace
    std::chrono::steady_clock::time_point m_GraceEnd;
    int m_nLastError = 0;
    std::string m_strLastError;
    std::string m_strLastReason;
};

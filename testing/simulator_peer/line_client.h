// line_client.h: a plain loopback client that sends raw bytes and reads CR LF lines, for tests that
// talk to a line peer without going through the system's own channel code.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "testing/simulator_peer/peer_socket.h"

namespace simulator_peer {

// Owned by one test; used from one thread. Owns its socket. Not copyable.
class LineClient {
public:
    LineClient() = default;
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool Connect(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    bool Send(const std::string& bytes);
    bool SendLine(const std::string& line) { return Send(line + "\r\n"); }
    // The next line without its line end (CR LF or LF). Bytes after it stay for the next read.
    // False when `limit` ran out or the peer closed first; `line` then holds nothing.
    bool ReadLine(std::string& line, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    // Sends `line` and reads the answer line; "" when none came within `limit`.
    std::string Ask(const std::string& line,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    // True when nothing arrives for `span` and the connection stays open.
    bool StaysQuiet(std::chrono::milliseconds span);
    // True when the peer closes the connection within `limit` (bytes arriving before are dropped).
    bool WaitClosed(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    // True once received bytes wait in the connection, unread, within `limit`.
    bool AwaitUnread(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const;
    // Closes the connection. With bytes left unread in it the close resets the connection.
    void Close() { m_Socket.Close(); }

    int ReceiveCount() const { return m_nReceives; }          // receive calls that returned data
    const std::string& Pending() const { return m_Pending; }  // received, not yet read as a line

private:
    PeerSocket m_Socket;
    std::string m_Pending;
    int m_nReceives = 0;
};

}  // namespace simulator_peer

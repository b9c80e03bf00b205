// tcp_socket.h: the poll server's TCP connection to a receiving channel's peer, on the platform's
// TCP client (IPv4, a dotted address or a host name, every wait bounded).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/tcp_client.h"

// Owned by one socket receiver and used only by the poll thread. Owns the connection; the owner
// closes it (Disconnect), and destruction closes it too so nothing leaks. Not copyable.
class CTcpSocket {
public:
    // Waits, all through the timing profile.
    static constexpr Milliseconds kConnectWait{30000};
    static constexpr Milliseconds kReceiveWait{90000};
    static constexpr Milliseconds kSendWait{90000};

    CTcpSocket() = default;
    virtual ~CTcpSocket() = default;
    CTcpSocket(const CTcpSocket&) = delete;
    CTcpSocket& operator=(const CTcpSocket&) = delete;

    // Readies a new connection (the system socket itself is made by Connect). Always true.
    bool Create();
    // False without Create, for port 0, when the name does not resolve, the peer refuses or
    // kConnectWait ran out. Only the low 16 bits of `port` count.
    bool Connect(const std::string& address, std::uint32_t port);
    // Receives up to `length` bytes, appended to `buffer`, waiting at most kReceiveWait: the count;
    // 0 when the peer closed the connection; -1 without a connection, on silence or on an error.
    int Receive(std::string& buffer, std::size_t length);
    // The same with the outcome told apart and a wait of the caller's choosing.
    TcpClient::ReceiveResult ReceiveSome(std::string& buffer, std::size_t length, Milliseconds limit);
    // Sends every byte: the count, or -1 without a connection or on an error.
    int Send(std::string_view data);
    void Close();
    // Takes over a connected descriptor; false for an invalid one.
    bool Attach(int fd);

    bool IsOpen() const { return m_Client.IsOpen(); }
    // The connection itself, for the receiver's line exchange.
    TcpClient& Client() { return m_Client; }
    // The system's reason for the last failure, as words.
    const std::string& LastErrorText() const { return m_Client.LastErrorText(); }

private:
    TcpClient m_Client;
    bool m_bCreated = false;
};

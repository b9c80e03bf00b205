/*
 * Wraps the platform TcpClient for the poll server. Create readies the wrapper, and Connect
 * refuses until it has run. Each wait goes through the timing profile. Receive and Send turn the
 * client's outcomes into socket-style counts.
 */
#include "pollserver/pollers/tcp_socket.h"

#include <climits>

#include "platform/timing_profile.h"

bool CTcpSocket::Create() {
    // Drops any earlier connection, so a new Create starts from nothing.
    m_Client.Close();
    m_bCreated = true;
    return true;
}

bool CTcpSocket::Connect(const std::string& address, std::uint32_t port) {
    // Only the low 16 bits count. For example, 65616 becomes 80, and 65536 becomes 0, which is
    // refused.
    const auto port16 = static_cast<std::uint16_t>(port & 0xFFFFu);
    if (!m_bCreated || port16 == 0) {
        return false;
    }
    return m_Client.Connect(address, port16, Timing(kConnectWait));
}

TcpClient::ReceiveResult CTcpSocket::ReceiveSome(std::string& buffer, std::size_t length,
                                                 Milliseconds limit) {
    if (!m_Client.IsOpen()) {
        return TcpClient::ReceiveResult::kClosed;
    }
    return m_Client.Receive(buffer, length, limit);
}

int CTcpSocket::Receive(std::string& buffer, std::size_t length) {
    if (!m_Client.IsOpen() || length == 0) {
        return -1;
    }
    const std::size_t before = buffer.size();
    // Clamped to INT_MAX so that the byte count can be returned as an int.
    switch (ReceiveSome(buffer, length > INT_MAX ? INT_MAX : length, Timing(kReceiveWait))) {
        case TcpClient::ReceiveResult::kData:
            // The count is how much the buffer grew, since received bytes are appended.
            return static_cast<int>(buffer.size() - before);
        case TcpClient::ReceiveResult::kClosed:
            return 0;
        default:
            return -1;
    }
}

int CTcpSocket::Send(std::string_view data) {
    if (!m_Client.IsOpen() || data.size() > INT_MAX) {
        return -1;
    }
    return m_Client.SendAll(data, Timing(kSendWait)) ? static_cast<int>(data.size()) : -1;
}

void CTcpSocket::Close() {
    m_Client.Close();
    m_bCreated = false;
}

bool CTcpSocket::Attach(int fd) {
    if (fd < 0) {
        return false;
    }
    m_Client.Attach(fd);
    m_bCreated = true;
    return true;
}

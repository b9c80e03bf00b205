/*
 * Reads newline-ended lines from one loopback connection. Received bytes go into m_Pending;
 * ReadLine returns lines from its front and receives more only when no full line is there, so
 * bytes past a line wait for the next call. Connect resets that buffer and the receive count.
 */
#include "testing/simulator_peer/line_client.h"

namespace simulator_peer {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Clamped at zero, so a passed deadline gives a zero wait rather than a negative one.
std::chrono::milliseconds Left(SteadyClock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
    return left.count() < 0 ? std::chrono::milliseconds(0) : left;
}

}  // namespace

bool LineClient::Connect(std::uint16_t port, std::chrono::milliseconds limit) {
    std::string error;
    m_Socket = PeerSocket::ConnectLoopback(port, limit, &error);
    m_Pending.clear();
    m_nReceives = 0;
    return m_Socket.IsOpen();
}

bool LineClient::Send(const std::string& bytes) {
    return m_Socket.SendAll(bytes, std::chrono::milliseconds(5000));
}

bool LineClient::ReadLine(std::string& line, std::chrono::milliseconds limit) {
    line.clear();
    const auto end = SteadyClock::now() + limit;
    for (;;) {
        std::size_t at = m_Pending.find('\n');
        if (at != std::string::npos) {
            // Pending "OK\r\nNEXT" gives the line "OK" and leaves "NEXT".
            line = m_Pending.substr(0, at);
            m_Pending.erase(0, at + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return true;
        }
        long received = m_Socket.ReceiveSome(m_Pending, Left(end));
        if (received <= 0) {
            return false;
        }
        // Counts only receives that added bytes.
        ++m_nReceives;
    }
}

std::string LineClient::Ask(const std::string& line, std::chrono::milliseconds limit) {
    std::string answer;
    if (!SendLine(line) || !ReadLine(answer, limit)) {
        // An empty string also stands for a failed send or read.
        return "";
    }
    return answer;
}

bool LineClient::StaysQuiet(std::chrono::milliseconds span) {
    // Bytes already buffered count as not quiet, even when the socket has nothing new.
    return m_Pending.empty() && !WaitReadable(m_Socket.Fd(), span);
}

bool LineClient::AwaitUnread(std::chrono::milliseconds limit) const {
    return WaitReadable(m_Socket.Fd(), limit);
}

bool LineClient::WaitClosed(std::chrono::milliseconds limit) {
    const auto end = SteadyClock::now() + limit;
    for (;;) {
        std::string ignored;
        // Bytes still arriving are discarded, and each round waits only for what is left of
        // `limit`.
        long received = m_Socket.ReceiveSome(ignored, Left(end));
        if (received == 0) {
            return true;
        }
        if (received < 0) {
            // A reset counts as closed too; only a time-out does not.
            return WaitReadable(m_Socket.Fd(), std::chrono::milliseconds(0));
        }
    }
}

}  // namespace simulator_peer

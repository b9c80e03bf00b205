#include "pollserver/pollers/socket_message_poller.h"

#include <algorithm>

#include "common/debug_log.h"
#include "platform/timing_profile.h"
#include "pollserver/polling_flag.h"
#include "pollserver/receiver_settings.h"

CSocketMessagePoller::CSocketMessagePoller(CDebugLog* log) : m_pLog(log) {}

void CSocketMessagePoller::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

bool CSocketMessagePoller::Connect() {
    const ReceiverSettings& settings = ActiveReceiverSettings();
    Disconnect();
    if (m_Socket.Create() && m_Socket.Connect(settings.IpAddress, settings.Port)) {
        return true;
    }
    Log("\n Receiver connection to " + settings.IpAddress + ":" + std::to_string(settings.Port & 0xFFFFu) +
        " failed: " + (m_Socket.LastErrorText().empty() ? "no usable port" : m_Socket.LastErrorText()));
    m_Socket.Close();
    return false;
}

void CSocketMessagePoller::Disconnect() {
    m_Socket.Close();
    // What the old connection left unread means nothing on the next one.
    m_strPending.clear();
}

std::size_t CSocketMessagePoller::ResponseLength(std::string_view received) const {
    std::size_t end = 0;
    const std::size_t line_end = received.find_first_of(std::string_view("\r\n\x03", 3));
    if (line_end != std::string_view::npos) {
        end = line_end + 1;
        if (received[line_end] == '\r' && end < received.size() && received[end] == '\n') {
            ++end;
        }
    }
    const std::size_t marker = received.find("11EE");
    if (marker != std::string_view::npos && (end == 0 || marker + 4 < end)) {
        end = marker + 4;
    }
    return end;
}

bool CSocketMessagePoller::IsResponseComplete(std::size_t count) const {
    const std::string_view received(m_strPending.data(), std::min(count, m_strPending.size()));
    return ResponseLength(received) != 0;
}

bool CSocketMessagePoller::GetResponse() {
    m_strResponse.clear();
    for (;;) {
        if (const std::size_t length = ResponseLength(m_strPending); length != 0) {
            m_strResponse = m_strPending.substr(0, length);
            m_strPending.erase(0, length);
            CompleteLineEnd();
            return true;
        }
        if (m_strPending.size() >= kExchangeSize) {
            Log("\n Receiver: " + std::to_string(m_strPending.size()) + " bytes without a complete answer");
            m_strPending.clear();
            return false;
        }
        const auto result =
            m_Socket.ReceiveSome(m_strPending, kExchangeSize - m_strPending.size(), Timing(kReadyWait));
        if (!g_bPolling.load()) {
            return false;
        }
        if (result == TcpClient::ReceiveResult::kTimeout) {
            continue;  // wait on, in steps, while the server runs
        }
        if (result != TcpClient::ReceiveResult::kData) {
            Log("\n Receiver: connection ended: " + m_Socket.LastErrorText());
            return false;
        }
    }
}

void CSocketMessagePoller::CompleteLineEnd() {
    // A line end cut between two segments: wait one step for its line feed, so an answer is the
    // same however the peer's bytes were split.
    if (!m_bLineAnswers || m_strResponse.back() != '\r' || !m_strPending.empty()) {
        return;
    }
    if (m_Socket.ReceiveSome(m_strPending, kExchangeSize, Timing(kReadyWait)) ==
            TcpClient::ReceiveResult::kData &&
        m_strPending.front() == '\n') {
        m_strResponse.push_back('\n');
        m_strPending.erase(0, 1);
    }
}

bool CSocketMessagePoller::SendCommand(std::string_view command) {
    if (command.size() >= kExchangeSize) {
        Log("\n Receiver: command of " + std::to_string(command.size()) + " bytes refused (too long)");
        return false;
    }
    if (m_Socket.Send(command) < 0) {
        Log("\n Receiver: send failed: " + m_Socket.LastErrorText());
        return false;
    }
    return true;
}

#include "textsender/feeders/socket_message_feeder.h"

#include "common/debug_log.h"
#include "platform/timing_profile.h"

CSocketMessageFeeder::CSocketMessageFeeder(CDebugLog* log) : m_pLog(log) {}

void CSocketMessageFeeder::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

bool CSocketMessageFeeder::Connect() {
    const FeederSettings& settings = ActiveFeederSettings();
    if (settings.Port == 0 || settings.Port > 65535) {
        Log("\n Socket channel: no usable port in the settings");
        return false;
    }
    if (!m_Socket.Connect(settings.IpAddress, static_cast<std::uint16_t>(settings.Port),
                          Timing(kConnectWait))) {
        Log("\n Socket channel: " + m_Socket.LastErrorText());
        m_Socket.Close();
        return false;
    }
    return true;
}

void CSocketMessageFeeder::Disconnect() {
    m_Socket.Close();
}

bool CSocketMessageFeeder::SendCommand(std::string_view command) {
    if (command.size() >= kExchangeSize) {
        Log("\n Socket channel: command of " + std::to_string(command.size()) + " bytes refused (too long)");
        return false;
    }
    if (!m_Socket.SendAll(command, Timing(kAnswerWait))) {
        Log("\n Socket channel: " + m_Socket.LastErrorText());
        return false;
    }
    return true;
}

bool CSocketMessageFeeder::GetResponse(bool append) {
    if (!append) {
        m_strResponse.clear();
    }
    if (!m_strResponse.empty() && IsResponseComplete(m_strResponse.size())) {
        return true;
    }
    while (m_strResponse.size() < kExchangeSize) {
        const auto result =
            m_Socket.Receive(m_strResponse, kExchangeSize - m_strResponse.size(), Timing(kAnswerWait));
        if (result != TcpClient::ReceiveResult::kData) {
            Log("\n Socket channel: no answer: " + m_Socket.LastErrorText());
            return false;
        }
        if (IsResponseComplete(m_strResponse.size())) {
            return true;
        }
    }
    Log("\n Socket channel: answer longer than the exchange");
    return false;
}

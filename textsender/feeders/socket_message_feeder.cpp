#include "textsender/feeders/socket_message_feeder.h"

#include "common/debug_log.h"
#include "platform/timing_profile.h"

CSocketMessageFeeder::CSocketMessageFeeder(CDebugLog* log) : m_pLog(log) {}

void CSocketMessageFeeder::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

void CSocketMessageFeeder::SetStopSignal(const WakeEvent* stop) {
    CMessageFeeder::SetStopSignal(stop);
    m_Socket.SetStopSignal(stop);
}

bool CSocketMessageFeeder::Connect() {
    const FeederSettings& settings = ActiveFeederSettings();
    if (settings.Port == 0 || settings.Port > 65535) {
        Log("\n Socket channel: no usable port in the settings");
        return false;
    }
    m_strResponse.clear();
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
    m_strResponse.clear();
}

void CSocketMessageFeeder::Abandon(const std::string& why) {
    SetError(m_Socket.WasStopped() ? ERROR_STOPPED : ERROR_CONNECTIONLOST);
    Log("\n Socket channel: " + why + "; connection closed");
    Disconnect();
}

bool CSocketMessageFeeder::SendCommand(std::string_view command) {
    if (command.size() >= kExchangeSize) {
        SetError(ERROR_TEXTREFUSED,
                 "longer than the " + std::to_string(kExchangeSize - 1) + " bytes a command may have");
        Log("\n Socket channel: command of " + std::to_string(command.size()) + " bytes refused (too long)");
        return false;
    }
    if (!m_Socket.IsOpen()) {
        SetError(ERROR_CONNECTIONLOST);
        Log("\n Socket channel: not connected");
        return false;
    }
    if (!m_Socket.SendAll(command, Timing(kAnswerWait))) {
        Abandon(m_Socket.LastErrorText());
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
    for (;;) {
        if (!ReceiveMore()) {
            return false;
        }
        if (IsResponseComplete(m_strResponse.size())) {
            return true;
        }
    }
}

bool CSocketMessageFeeder::ReceiveMore() {
    if (m_strResponse.size() >= kExchangeSize) {
        Abandon("answer longer than the exchange");
        return false;
    }
    const auto result =
        m_Socket.Receive(m_strResponse, kExchangeSize - m_strResponse.size(), Timing(kAnswerWait));
    if (result != TcpClient::ReceiveResult::kData) {
        // A late answer must never be read as the answer to the next command.
        Abandon("no answer: " + m_Socket.LastErrorText());
        return false;
    }
    return true;
}

bool CSocketMessageFeeder::TakeWaitingBytes(std::string& bytes) {
    if (!m_Socket.IsOpen()) {
        SetError(ERROR_CONNECTIONLOST);
        return false;
    }
    for (;;) {
        const auto result = m_Socket.Receive(bytes, kExchangeSize, Milliseconds(0));
        if (result == TcpClient::ReceiveResult::kTimeout) {
            return true;
        }
        if (result != TcpClient::ReceiveResult::kData) {
            Abandon(m_Socket.LastErrorText());
            return false;
        }
        if (bytes.size() >= kExchangeSize) {
            return true;  // enough to know the exchange is out of step
        }
    }
}

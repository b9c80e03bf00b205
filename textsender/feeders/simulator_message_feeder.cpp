#include "textsender/feeders/simulator_message_feeder.h"

#include <algorithm>
#include <string_view>

CSimulatorMessageFeeder::CSimulatorMessageFeeder(CDebugLog* log) : CSocketMessageFeeder(log) {}

bool CSimulatorMessageFeeder::Connect() {
    const bool connected = CSocketMessageFeeder::Connect();
    Log(connected ? "\n CSimulatorMessageFeeder::Connect() Return TRUE"
                  : "\n CSimulatorMessageFeeder::Connect() Return FALSE");
    return connected;
}

bool CSimulatorMessageFeeder::IsResponseComplete(std::size_t count) {
    const std::string_view received(m_strResponse.data(), std::min(count, m_strResponse.size()));
    return received.find_first_of("\r\n\x03") != std::string_view::npos ||
           received.find("11EE") != std::string_view::npos;
}

bool CSimulatorMessageFeeder::WaitForStatus() {
    if (!GetResponse()) {
        return false;
    }
    // Answers may carry notice lines before the status line; each GetResponse holds one piece.
    for (;;) {
        if (!m_strResponse.empty() && (m_strResponse[0] == '+' || m_strResponse[0] == '-')) {
            return m_strResponse.find("+OK") != std::string::npos;
        }
        // Drop the line (and its line end) and read on from what already arrived.
        const std::size_t end = m_strResponse.find_first_of("\r\n\x03");
        std::size_t next = end == std::string::npos ? m_strResponse.size() : end + 1;
        while (next < m_strResponse.size() && (m_strResponse[next] == '\r' || m_strResponse[next] == '\n')) {
            ++next;
        }
        m_strResponse.erase(0, next);
        if (!GetResponse(true)) {
            return false;
        }
    }
}

bool CSimulatorMessageFeeder::Exchange(const std::string& command) {
    return SendCommand(command) && WaitForStatus();
}

bool CSimulatorMessageFeeder::Login() {
    const FeederSettings& settings = ActiveFeederSettings();
    Log("\n *********** Login With SMSC ************* ");
    if (!SendCommand("USER " + settings.UserId + "\r\n")) {
        Log("\n ************* Login With SMSC Returns False************* ");
        return false;
    }
    if (!WaitForStatus()) {
        return false;
    }
    if (!SendCommand("PASS " + settings.Password + "\r\n")) {
        Log("\n ************* Login With SMSC Returns False************* ");
        return false;
    }
    return WaitForStatus();
}

bool CSimulatorMessageFeeder::SendMessage(const std::string& number, const std::string& text, int, int&,
                                          std::string*) {
    return Exchange("MOBILE " + number + "\r\n") && Exchange("MESSAGE\r\n") && Exchange(text + "\r\n.\r\n");
}

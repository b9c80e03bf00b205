#include "textsender/feeders/simulator_message_feeder.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr const char* kLineEnds = "\r\n\x03";

}  // namespace

CSimulatorMessageFeeder::CSimulatorMessageFeeder(CDebugLog* log) : CSocketMessageFeeder(log) {}

bool CSimulatorMessageFeeder::Connect() {
    m_bLineFeedDue = false;
    const bool connected = CSocketMessageFeeder::Connect();
    Log(connected ? "\n CSimulatorMessageFeeder::Connect() Return TRUE"
                  : "\n CSimulatorMessageFeeder::Connect() Return FALSE");
    return connected;
}

bool CSimulatorMessageFeeder::IsResponseComplete(std::size_t count) {
    const std::string_view received(m_strResponse.data(), std::min(count, m_strResponse.size()));
    return received.find_first_of(kLineEnds) != std::string_view::npos ||
           received.find("11EE") != std::string_view::npos;
}

std::string CSimulatorMessageFeeder::TextProblem(const std::string& text) {
    // The peer ends the text at the first line holding a single full stop; anything after it would be
    // read as commands. Any line break counts here, so no reading of the lines lets one through.
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of("\r\n", start);
        const std::string_view line(text.data() + start,
                                    (end == std::string::npos ? text.size() : end) - start);
        if (line == ".") {
            return "a line holding a single full stop would end the message early";
        }
        if (end == std::string::npos) {
            return "";
        }
        start = end + 1;
    }
}

bool CSimulatorMessageFeeder::IsSafeArgument(const std::string& value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

bool CSimulatorMessageFeeder::WaitForStatus() {
    m_strResponse.clear();
    for (;;) {
        const std::size_t end = m_strResponse.find_first_of(kLineEnds);
        if (end == std::string::npos) {
            if (!ReceiveMore()) {
                return false;
            }
            continue;
        }
        const std::string line = m_strResponse.substr(0, end);
        std::size_t next = end + 1;
        if (m_strResponse[end] == '\r' && next < m_strResponse.size() && m_strResponse[next] == '\n') {
            ++next;
        }
        const bool lone_cr = m_strResponse[end] == '\r' && next == m_strResponse.size();
        m_strResponse.erase(0, next);
        if (line.empty() || (line[0] != '+' && line[0] != '-')) {
            continue;  // a notice line (or the LF of a CR LF cut in two): not the status
        }
        if (!m_strResponse.empty()) {
            Abandon("answer out of step: more after the status line \"" + line + "\"");
            return false;
        }
        m_bLineFeedDue = lone_cr;
        return line.compare(0, 3, "+OK") == 0;
    }
}

bool CSimulatorMessageFeeder::Exchange(const std::string& command) {
    // Anything the peer sent since its last status line answers no command of ours.
    std::string waiting;
    if (!TakeWaitingBytes(waiting)) {
        return false;
    }
    if (m_bLineFeedDue && !waiting.empty() && waiting[0] == '\n') {
        waiting.erase(0, 1);
    }
    m_bLineFeedDue = m_bLineFeedDue && waiting.empty();
    if (!waiting.empty()) {
        Abandon("answer out of step: " + std::to_string(waiting.size()) + " bytes before a command");
        return false;
    }
    return SendCommand(command) && WaitForStatus();
}

bool CSimulatorMessageFeeder::Login() {
    const FeederSettings& settings = ActiveFeederSettings();
    Log("\n *********** Login With SMSC ************* ");
    if (!IsSafeArgument(settings.UserId) || !IsSafeArgument(settings.Password)) {
        Log("\n Login refused: the user id or password holds a control character");
        Log("\n ************* Login With SMSC Returns False************* ");
        return false;
    }
    if (!Exchange("USER " + settings.UserId + "\r\n")) {
        Log("\n ************* Login With SMSC Returns False************* ");
        return false;
    }
    if (!Exchange("PASS " + settings.Password + "\r\n")) {
        Log("\n ************* Login With SMSC Returns False************* ");
        return false;
    }
    return true;
}

bool CSimulatorMessageFeeder::SendMessage(const std::string& number, const std::string& text, int, int&,
                                          std::string*) {
    SetError(ERROR_NONE);
    if (number.empty() || !IsSafeArgument(number) || number.find(' ') != std::string::npos) {
        SetError(ERROR_TEXTREFUSED, "the number would break the command line");
        Log("\n Simulator channel: number refused: it would break the command line");
        return false;
    }
    const std::string problem = TextProblem(text);
    if (!problem.empty()) {
        SetError(ERROR_TEXTREFUSED, problem);
        Log("\n Simulator channel: text refused: " + problem);
        return false;
    }
    return Exchange("MOBILE " + number + "\r\n") && Exchange("MESSAGE\r\n") && Exchange(text + "\r\n.\r\n");
}

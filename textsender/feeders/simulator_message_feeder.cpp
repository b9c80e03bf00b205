#include "textsender/feeders/simulator_message_feeder.h"

#include <algorithm>
#include <string_view>

namespace {

// The ends of a status line (see the constructor).
constexpr std::string_view kLineEnds("\r\n\x03", 3);

}  // namespace

// A status line ends at a carriage return, a line feed (or the pair) or 0x03.
CSimulatorMessageFeeder::CSimulatorMessageFeeder(CDebugLog* log)
    : CSocketMessageFeeder(log, LineExchange::AnswerEnd::kLineEndOrEtx) {}

bool CSimulatorMessageFeeder::Connect() {
    const bool connected = CSocketMessageFeeder::Connect();
    Log(connected ? "\n CSimulatorMessageFeeder::Connect() Return TRUE"
                  : "\n CSimulatorMessageFeeder::Connect() Return FALSE");
    return connected;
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
    for (;;) {
        if (!GetResponse()) {
            return false;
        }
        const std::string line = m_strResponse.substr(0, m_strResponse.find_first_of(kLineEnds));
        if (line.empty() || (line[0] != '+' && line[0] != '-')) {
            continue;  // a notice line: not the status
        }
        if (!IsInStep()) {
            Abandon("answer out of step: more after the status line \"" + line + "\"");
            return false;
        }
        return line.compare(0, 3, "+OK") == 0;
    }
}

bool CSimulatorMessageFeeder::Exchange(const std::string& command, bool hands_over) {
    // Anything the peer sent since its last status line answers no command of ours.
    if (!TakeWaitingBytes()) {
        return false;
    }
    if (!Waiting().empty()) {
        Abandon("answer out of step: " + std::to_string(Waiting().size()) + " bytes before a command");
        return false;
    }
    if (!SendCommand(command)) {
        return false;
    }
    if (hands_over) {
        // The peer takes the message with this command: its answer is worth a short wait after a stop.
        AnswerGrace grace(*this);
        return WaitForStatus();
    }
    return WaitForStatus();
}

bool CSimulatorMessageFeeder::Login() {
    const ChannelSettings& settings = ActiveFeederSettings();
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
    // Only the text's end hands the message over; a stop before it leaves the peer without one.
    return !StopRequested() && Exchange("MOBILE " + number + "\r\n") && !StopRequested() &&
           Exchange("MESSAGE\r\n") && !StopRequested() && Exchange(text + "\r\n.\r\n", true);
}

#include "textsender/feeders/cdma_modem_message_feeder.h"

#include <algorithm>
#include <vector>

#include "common/registry_layout.h"
#include "platform/format.h"
#include "platform/timing_profile.h"

namespace {

// An answer to a command or a message: the modem's final result code or its confirmation line.
bool IsAnswer(const std::string& line) {
    return ModemPort::FinalResult(line) != ModemFinal::kNone ||
           ModemPort::IsWholeLine(line, CCDMAModemMessageFeeder::kConfirmation);
}

}  // namespace

CCDMAModemMessageFeeder::CCDMAModemMessageFeeder(CDebugLog* log)
    : CModemMessageFeeder(log, RegistryLayout::Channel::kCDMAModem) {}

CCDMAModemMessageFeeder::~CCDMAModemMessageFeeder() {
    Disconnect();
}

bool CCDMAModemMessageFeeder::Connect() {
    if (!LockPort(true, "\n Cannot get access to Serial Library Object.")) {
        return false;
    }
    if (m_Port.IsOpen()) {
        m_Port.Close();  // a reconnect starts from a fresh open
    }
    const ChannelSettings& settings = ActiveFeederSettings();
    const int failed = m_Port.Open(static_cast<int>(settings.Port), settings.Params);
    if (failed == ERROR_PORTOPENFAILED) {
        m_Port.Log("\n Open Port Failed..");
    }
    m_Port.Unlock();
    return failed == 0;
}

void CCDMAModemMessageFeeder::Disconnect() {
    m_Port.Release(false);
}

std::string CCDMAModemMessageFeeder::BuildCommand(const std::string& number, const std::string& text) {
    return Format("%s%s,%d,0,1\r", kCommand, number.c_str(), static_cast<int>(text.size())) + text;
}

std::string CCDMAModemMessageFeeder::TextProblem(const std::string& number, const std::string& text) {
    if (!HasOnlyNumberCharacters(number) || number.size() > kMaxGroupNumberChars) {
        return "the number holds more than an optional \"+\" and digits";
    }
    if (text.find_first_of(std::string("\0\x1A\x1B", 3)) != std::string::npos) {
        return "the text holds NUL, Ctrl-Z or ESC, which would break the modem's framing";
    }
    if (BuildCommand(number, text).size() > kMaxWrite) {
        return Format("the text of %d bytes is longer than the modem's command takes",
                      static_cast<int>(text.size()));
    }
    return "";
}

bool CCDMAModemMessageFeeder::AnswerNoLongerOwed() {
    if (!m_bAnswerOwed) {
        return true;
    }
    // The modem answers a message with "OK" and then "$HSMSSD: OK": two "AT" are asked, so that a late
    // answer shows its "$HSMSSD:" or "ERROR" line before the second "OK".
    m_Port.Log("\n An earlier message got no answer: asking AT first");
    for (int asked = 0; asked < 2; ++asked) {
        if (!m_Port.Write("AT\r")) {
            Abandon("the write failed");
            return false;
        }
        for (;;) {
            std::string line;
            const ModemPort::Read read = m_Port.ReadLine(line, Timing(ModemPort::kLineWait));
            if (read != ModemPort::Read::kLine) {
                Abandon(read == ModemPort::Read::kTimeout ? "no answer to AT" : "the port failed");
                return false;
            }
            if (line == "OK") {
                break;
            }
            if (IsAnswer(line)) {
                Abandon("the answer to an earlier message came late: " + ModemBytesForLog(line));
                return false;
            }
            m_Port.Log("\n Line skipped: " + ModemBytesForLog(line));
        }
    }
    m_bAnswerOwed = false;
    return true;
}

bool CCDMAModemMessageFeeder::SendMessage(const std::string& number, const std::string& text, int /*report*/,
                                          int& /*carry*/, std::string* /*reference*/) {
    SetError(ERROR_NONE);
    const std::string problem = TextProblem(number, text);
    if (!problem.empty()) {
        return RefuseText("\n Message not sent: ", problem);
    }
    if (!LockPort(true)) {
        return false;
    }
    bool sent = false;
    if (!m_Port.IsOpen()) {
        m_Port.Log("\n The port is not open");
        SetError(ERROR_CONNECTIONLOST);
    } else {
        // Whatever waits before the command is an answer nobody asked for now.
        std::vector<std::string> waiting;
        std::string part;
        if (!m_Port.TakeWaitingLines(waiting, part) || !part.empty() ||
            std::any_of(waiting.begin(), waiting.end(),
                        [](const std::string& line) { return IsAnswer(line); })) {
            Abandon("answer out of step before the command");
        } else if (!AnswerNoLongerOwed()) {
            // closed by AnswerNoLongerOwed
        } else if (!m_Port.Write(BuildCommand(number, text))) {
            Abandon("the write failed");
        } else {
            for (;;) {
                std::string line;
                const ModemPort::Read read = m_Port.ReadLine(line, Timing(ModemPort::kLineWait));
                if (read != ModemPort::Read::kLine) {
                    m_bAnswerOwed = true;  // it may still come
                    Abandon(read == ModemPort::Read::kTimeout ? "no answer in time" : "the port failed");
                    break;
                }
                if (ModemPort::IsWholeLine(line, kConfirmation)) {
                    sent = true;
                    break;
                }
                if (ModemPort::FinalResult(line) == ModemFinal::kError) {
                    m_Port.Log("\n The modem refused the message: " + ModemBytesForLog(line));
                    break;
                }
                if (!m_Port.Pause(Timing(kLinePause))) {
                    m_bAnswerOwed = true;
                    Abandon("stopped");
                    break;
                }
            }
        }
    }
    m_Port.Unlock();
    return sent;
}

bool CCDMAModemMessageFeeder::SendFlashMessage(const std::string&, const std::string&, int, std::string*) {
    m_Port.Log("\n A CDMA modem sends no flash message");
    return false;
}

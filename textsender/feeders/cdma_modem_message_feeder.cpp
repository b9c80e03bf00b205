/*
 * Sends text messages through a CDMA modem on a serial port, one command-plus-text write per
 * message, and reads the modem's reply lines to decide the result. SendMessage first checks the
 * input with TextProblem and takes the port lock. It then calls InStep to clear lines already
 * waiting, and AnswerNoLongerOwed to probe with "AT" when an earlier reply was lost. Only then
 * does it write BuildCommand and read until the confirmation or an error. m_bAnswerOwed carries
 * over between sends and survives a reconnect. m_Unsolicited tracks unsolicited lines across reads
 * and is reset on Connect and on Abandon.
 */
#include "textsender/feeders/cdma_modem_message_feeder.h"

#include <vector>

#include "common/registry_layout.h"
#include "platform/format.h"
#include "platform/timing_profile.h"

namespace {

// An answer to a command or a message: the modem's final result code or its confirmation line.
bool IsAnswer(const std::string& line) {
    // Any final result code counts, so even a stray "OK" waiting before a command marks the
    // channel as out of step.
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
    // A companion line expected before the reopen is no longer expected on the fresh port.
    m_Unsolicited.Forget();
    const ChannelSettings& settings = ActiveFeederSettings();
    // Open returns 0 on success; any other code fails Connect, but only ERROR_PORTOPENFAILED is
    // logged.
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
    // For number "12345" and text "Hi" this gives "AT$HSMSSD=12345,2,0,1\rHi"; the length is the
    // text's byte count.
    return Format("%s%s,%d,0,1\r", kCommand, number.c_str(), static_cast<int>(text.size())) + text;
}

std::string CCDMAModemMessageFeeder::TextProblem(const std::string& number, const std::string& text) {
    // The number goes into the command unquoted, so a CR inside it would end the command early.
    if (!HasOnlyNumberCharacters(number) || number.size() > kMaxGroupNumberChars) {
        return "the number holds more than an optional \"+\" and digits";
    }
    // The explicit length 3 keeps all three characters; built from the literal alone, the string
    // would stop at the NUL and be empty.
    if (text.find_first_of(std::string("\0\x1A\x1B", 3)) != std::string::npos) {
        return "the text holds NUL, Ctrl-Z or ESC, which would break the modem's framing";
    }
    // The limit applies to the whole write, so the text's room depends on the number. For "12345"
    // and a 1000-byte text, the prefix is 25 bytes, leaving 998.
    if (BuildCommand(number, text).size() > kMaxWrite) {
        return Format("the text of %d bytes is longer than the modem's command takes",
                      static_cast<int>(text.size()));
    }
    return "";
}

bool CCDMAModemMessageFeeder::SkipUnsolicited(const std::string& line) {
    if (m_Unsolicited.Take(line) == UnsolicitedLines::Line::kOther) {
        return false;
    }
    m_Port.Log("\n Unsolicited line skipped: " + ModemBytesForLog(line));
    return true;
}

bool CCDMAModemMessageFeeder::InStep() {
    // Whatever answer waits before the command is one nobody asked for now.
    std::vector<std::string> waiting;
    std::string part;
    // A failed take, or a partial line left over, is treated like a waiting answer.
    bool answer_waiting = !m_Port.TakeWaitingLines(waiting, part) || !part.empty();
    for (const std::string& line : waiting) {
        // After the first answer is found, later lines are no longer passed to SkipUnsolicited;
        // Abandon follows and resets m_Unsolicited anyway.
        answer_waiting = answer_waiting || (!SkipUnsolicited(line) && IsAnswer(line));
    }
    if (answer_waiting) {
        Abandon("answer out of step before the command");
        return false;
    }
    // The companion line is read now, so it cannot land among the command's answer lines.
    if (m_Unsolicited.BringsLine()) {
        std::string line;
        if (m_Port.ReadLine(line, Timing(ModemPort::kLineWait)) != ModemPort::Read::kLine) {
            Abandon("an unsolicited line without the line it brings");
            return false;
        }
        SkipUnsolicited(line);
    }
    return true;
}

void CCDMAModemMessageFeeder::Abandon(const std::string& why, int code) {
    CModemMessageFeeder::Abandon(why, code);
    // Without this, a companion line still due would be expected on the reopened port.
    m_Unsolicited.Forget();
}

bool CCDMAModemMessageFeeder::AnswerNoLongerOwed() {
    if (!m_bAnswerOwed) {
        return true;
    }
    // The modem answers a message with "OK" and then "$HSMSSD: OK": two "AT" are asked, so that a late
    // answer shows its "$HSMSSD:" or "ERROR" line before the second "OK".
    m_Port.Log("\n An earlier message got no answer: asking AT first");
    for (int asked = 0; asked < 2; ++asked) {
        if (StopRequested()) {
            // The port stays open and m_bAnswerOwed stays set, so the next send probes again.
            return false;  // the answer stays owed
        }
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
            if (SkipUnsolicited(line)) {
                continue;
            }
            if (line == "OK") {
                break;
            }
            if (IsAnswer(line)) {
                Abandon("the answer to an earlier message came late: " + ModemBytesForLog(line));
                return false;
            }
            // The modem's echo of "AT" ends up here.
            m_Port.Log("\n Line skipped: " + ModemBytesForLog(line));
        }
    }
    m_bAnswerOwed = false;
    return true;
}

bool CCDMAModemMessageFeeder::SendMessage(const std::string& number, const std::string& text, int /*report*/,
                                          int& /*carry*/, std::string* /*reference*/) {
    // Cleared so that a plain "ERROR" refusal returns false with ERROR_NONE, telling it apart from
    // a lost connection.
    SetError(ERROR_NONE);
    const std::string problem = TextProblem(number, text);
    if (!problem.empty()) {
        // Returns before the lock is taken, so nothing reaches the modem.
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
        if (!InStep() || !AnswerNoLongerOwed() || StopRequested()) {
            // closed by InStep or AnswerNoLongerOwed when they failed; nothing is written after a stop
        } else if (!m_Port.Write(BuildCommand(number, text))) {
            Abandon("the write failed");
        } else {
            // The modem has the message: a stop now still lets its answer come within the grace.
            AnswerGrace grace(*this);
            for (;;) {
                std::string line;
                const ModemPort::Read read = m_Port.ReadLine(line, Timing(ModemPort::kLineWait));
                if (read != ModemPort::Read::kLine) {
                    // Connect does not clear this flag, so the first send after the reconnect
                    // probes with "AT".
                    m_bAnswerOwed = true;  // it may still come
                    Abandon(read == ModemPort::Read::kTimeout   ? "no answer in time"
                            : read == ModemPort::Read::kStopped ? "stopped before the answer came"
                                                                : "the port failed");
                    break;
                }
                if (SkipUnsolicited(line)) {
                    continue;
                }
                // Only an exact whole line counts, so a longer line that contains the confirmation
                // is not taken as one.
                if (ModemPort::IsWholeLine(line, kConfirmation)) {
                    sent = true;
                    break;
                }
                // The port stays open and the error stays ERROR_NONE; the modem answered, so it is
                // still in step.
                if (ModemPort::FinalResult(line) == ModemFinal::kError) {
                    m_Port.Log("\n The modem refused the message: " + ModemBytesForLog(line));
                    break;
                }
                // Other lines, such as the leading "OK" or an echo, are skipped with a scaled
                // kLinePause before the next read; a false return means a stop.
                if (!m_Port.Pause(Timing(kLinePause))) {
                    m_bAnswerOwed = true;
                    Abandon("stopped");
                    break;
                }
            }
        }
    }
    // This single unlock covers every path after LockPort succeeded.
    m_Port.Unlock();
    return sent;
}

bool CCDMAModemMessageFeeder::SendFlashMessage(const std::string&, const std::string&, int, std::string*) {
    m_Port.Log("\n A CDMA modem sends no flash message");
    return false;
}

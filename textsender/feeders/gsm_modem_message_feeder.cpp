/*
 * Sends text messages through a GSM modem with AT commands, and keeps the modem's answers in step
 * with the commands written. Each public send builds its PDUs first. BeginExchange then takes the
 * port lock and checks the modem is in step. "AT+CMGF" selects the format, and SendPdu or
 * SendParts writes "AT+CMGS", after which SendBody waits for the prompt, writes the body with
 * Ctrl-Z and reads the result that ApplyVerdict classifies. WaitForOKorERROR and WaitForDelimiter
 * store why each wait ended in m_LastWait. They also record the SMSC address and message reference
 * from informational lines. The caller that took the lock always unlocks it.
 */
#include "textsender/feeders/gsm_modem_message_feeder.h"

#include <algorithm>

#include "common/debug_log.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/format.h"
#include "platform/timing_profile.h"

// ConnectLocked hands the nonzero result of OpenLogged straight to SetError, which is only right
// while these codes stay equal.
static_assert(ModemPort::kPortOpenFailed == CMessageFeeder::ERROR_PORTOPENFAILED &&
                  ModemPort::kPortSettingsFailed == CMessageFeeder::ERROR_PORTSETTINGSFAILED,
              "the port errors are handed out as channel error codes");

namespace {

namespace RL = RegistryLayout;

constexpr char kCtrlZ = '\x1A';
constexpr char kEsc = '\x1B';
// Caps the reference kept from a "+CMGS:" line, so an overlong line cannot grow m_szMessageRef
// without bound.
constexpr std::size_t kMaxMessageRef = 100;
// How long the rest of a line already begun may take before a command is written.
constexpr Milliseconds kPartLineWait{1000};

bool Holds(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// rfind from position 0 matches only at the start, so "OK+CMGS:" does not count as starting with
// "+CMGS:".
bool StartsWith(const std::string& text, const char* start) {
    return text.rfind(start, 0) == 0;
}

// Returns "" for an all-blank line; "  42\r" gives "42".
std::string TrimmedLine(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool IsFinal(const std::string& line) {
    return ModemPort::FinalResult(line) != ModemFinal::kNone;
}

// An answer to some command: waiting before a command is written, it is out of step.
bool IsCommandAnswer(const std::string& line) {
    return IsFinal(line) || StartsWith(line, ">") || StartsWith(line, "+CMGS:") ||
           StartsWith(line, "+CSMS:") || StartsWith(line, "+CSCA:");
}

}  // namespace

CGSMModemMessageFeeder::CGSMModemMessageFeeder(CDebugLog* log)
    : CModemMessageFeeder(log, RL::Channel::kGSMModem) {}

// Releases the port through Disconnect, so a destroyed channel does not keep its hold on the port.
CGSMModemMessageFeeder::~CGSMModemMessageFeeder() {
    Disconnect();
}

// The port stays locked through close, reopen and init, and it is unlocked whatever ConnectLocked
// returns. Forgetting the unsolicited state drops any half-read report that belonged to the old
// connection.
bool CGSMModemMessageFeeder::Connect() {
    m_Port.Log("\n Connecting with GSM Modem");
    if (!LockPort(true)) {
        return false;
    }
    if (m_Port.IsOpen()) {
        m_Port.Close();  // a reconnect starts from a fresh open
    }
    m_Unsolicited.Forget();
    const bool connected = ConnectLocked();
    m_Port.Unlock();
    return connected;
}

// Used both by Connect and by the reconnect inside WaitForOKorERROR, so it must not take or
// release the port lock itself.
bool CGSMModemMessageFeeder::ConnectLocked() {
    const ChannelSettings& settings = ActiveFeederSettings();
    const int failed = m_Port.OpenLogged(settings.Port, settings.Params);
    if (failed != 0) {
        SetError(failed);
        return false;
    }
    if (!InitModem()) {
        m_Port.Close();
        return false;
    }
    m_Port.Log("\n Returning Connected Successfully");
    return true;
}

bool CGSMModemMessageFeeder::InitModem() {
    // The init strings are read even when the modem turns out to be initialised already and they
    // go unused.
    const std::vector<std::string> init_strings = m_Port.InitStrings(RL::Feeders::kKey);
    // The initialised flag lives on the shared comm object, so a later connect skips the
    // text-entry cancel, ATZ and all init strings.
    if (m_Port.Comm()->IsPortInitialised() == 1) {
        return true;
    }
    // A modem left at its send prompt would take "ATZ" as message text.
    if (!m_Port.CancelTextEntry()) {
        return false;
    }
    std::string answer;
    m_Port.Log("before ATZ");
    if (!m_Port.Write("ATZ\r")) {
        return false;
    }
    m_Port.Log("after ATZ");
    // A timeout or out-of-step answer to ATZ fails the connect. After that, an ERROR result also
    // fails it.
    if (WaitForOKorERROR(answer) != Wait::kAnswer) {
        return false;
    }
    if (ModemPort::FinalResult(answer) == ModemFinal::kError) {
        m_Port.Log("ERROR found in the data read");
        return false;
    }
    for (const std::string& command : init_strings) {
        // Only a missing or out-of-step answer stops the loop. An "ERROR" result is read and the
        // next string is written.
        if (!m_Port.Write(command + "\r") || WaitForOKorERROR(answer) != Wait::kAnswer) {
            return false;
        }
        // An init string the modem refuses does not stop the others.
    }
    // Set only after ATZ and every init string got an answer.
    m_Port.Comm()->SetPortInitialised(1);
    m_Port.Log("\n Returning Connected Successfully");
    return true;
}

void CGSMModemMessageFeeder::Disconnect() {
    // The unsolicited state is forgotten only when Release reports that it let the port go.
    if (m_Port.Release(true)) {
        m_Unsolicited.Forget();
    }
}

void CGSMModemMessageFeeder::NoteAnswerLine(const std::string& line) {
    // at + 5 is the colon, since "+CSCA" has five characters. For `+CSCA: "+123",145` the text
    // between colon and comma, ` "+123"`, is trimmed and stripped of quotes to give +123.
    if (const std::size_t at = line.find("+CSCA:"); at != std::string::npos) {
        const std::size_t colon = at + 5;
        const std::size_t comma = line.find(',', colon);
        std::string address = TrimmedLine(
            line.substr(colon + 1, comma == std::string::npos ? std::string::npos : comma - colon - 1));
        address.erase(std::remove(address.begin(), address.end(), '"'), address.end());
        m_strSmscAddress = address;
    } else if (const std::size_t at2 = line.find("+CMGS:"); at2 != std::string::npos) {
        const std::size_t colon = at2 + 5;
        // The reference ends at a comma or carriage return. "+CMGS: 42\r" stores "42", and
        // anything past kMaxMessageRef characters is cut.
        const std::size_t end = line.find_first_of(",\r", colon);
        m_szMessageRef = TrimmedLine(
            line.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1));
        if (m_szMessageRef.size() > kMaxMessageRef) {
            m_szMessageRef.resize(kMaxMessageRef);
        }
    } else {
        m_Port.Log("\n Line skipped: " + ModemBytesForLog(line));
    }
}

// Reads line by line until a final result code. Every return stores its reason in m_LastWait,
// because PromptMissed and SetMessageFormat choose their error codes from it.
CGSMModemMessageFeeder::Wait CGSMModemMessageFeeder::WaitForOKorERROR(std::string& answer) {
    answer.clear();
    bool first = true;
    for (;;) {
        std::string line;
        const ModemPort::Read read = m_Port.ReadLineOrPrompt(line, kPrompt, Timing(ModemPort::kLineWait));
        if (read == ModemPort::Read::kStopped) {
            return m_LastWait = Wait::kStopped;
        }
        if (read == ModemPort::Read::kTimeout) {
            // The log line only appears when the very first read timed out, meaning nothing came
            // at all.
            if (first) {
                m_Port.Log("\n Read at COM returned NULL");
            }
            return m_LastWait = Wait::kNone;
        }
        if (read == ModemPort::Read::kFailed) {
            return m_LastWait = Wait::kOutOfStep;
        }
        first = false;
        m_Port.Log("data has been read from COM Port = " + ModemBytesForLog(line));
        if (TakeUnsolicited(line)) {
            continue;
        }
        // m_bReconnecting stops recursion: ConnectLocked runs InitModem, which calls this method
        // again. After the reconnect attempt, the same line still goes through the prompt and
        // final-result checks below.
        if (ModemPort::IsWholeLine(line, "+CMS ERROR: 193") && !m_bReconnecting && !m_Port.Stopped()) {
            // No network: the connection is made again here, under the port lock this thread holds
            // (not after a stop, which writes nothing new to the modem).
            m_Port.Log("WaitForOKorERROR +CMS ERROR: 193 ");
            m_Port.Close();
            m_bReconnecting = true;
            const bool reconnected = ConnectLocked();
            m_bReconnecting = false;
            if (reconnected) {
                m_Port.Log(" connects ok in WaitForOKorERROR() ");
                m_Port.Log(" login ok in WaitForOKorERROR() ");
            } else {
                m_Port.Log(" connects  not ok in WaitForOKorERROR() ");
            }
        }
        // Checked before IsFinal so a stray prompt is never taken as a result.
        if (StartsWith(line, ">")) {
            // A prompt where a result was due: cancel it (Ctrl-Z would send whatever the modem holds).
            m_Port.Write(std::string(1, kEsc));
            m_Port.Log("\n Send prompt where an answer was due");
            return m_LastWait = Wait::kOutOfStep;
        }
        if (IsFinal(line)) {
            answer = line;
            return m_LastWait = Wait::kAnswer;
        }
        // Lines before the final result, such as "+CMGS: 42", are recorded but do not end the
        // wait.
        NoteAnswerLine(line);
    }
}

// Uses the long kPromptWait (60 s), because the modem may take a while to open text entry.
int CGSMModemMessageFeeder::WaitForDelimiter() {
    m_Port.Log("\n Getting Response from COM. Delimiter : \\r\\n> ");
    for (;;) {
        std::string line;
        const ModemPort::Read read = m_Port.ReadLineOrPrompt(line, kPrompt, Timing(kPromptWait));
        if (read != ModemPort::Read::kLine) {
            m_LastWait = read == ModemPort::Read::kStopped   ? Wait::kStopped
                         : read == ModemPort::Read::kTimeout ? Wait::kNone
                                                             : Wait::kOutOfStep;
            return 0;
        }
        // While an unsolicited line still awaits the line it brings, a "> " is taken as that
        // brought line and not as the prompt.
        if (line == kPrompt && !m_Unsolicited.BringsLine()) {
            m_Port.Log("\n `");
            return 1;
        }
        m_Port.Log("\n String has been read From COM = " + ModemBytesForLog(line));
        if (TakeUnsolicited(line)) {
            continue;  // "NO CARRIER" too: a call that ended, not this command's answer
        }
        // An ERROR here counts as a real answer (m_LastWait kAnswer), so PromptMissed sees -1 and
        // leaves the port open.
        if (ModemPort::FinalResult(line) == ModemFinal::kError) {
            m_LastWait = Wait::kAnswer;
            return -1;
        }
        // Any other answer to a command, such as OK or "+CMGS:", means the exchange is out of
        // step.
        if (IsCommandAnswer(line)) {
            m_LastWait = Wait::kOutOfStep;
            return 0;
        }
    }
}

// With -1 the modem has already refused and nothing is pending, so only the code is set.
void CGSMModemMessageFeeder::PromptMissed(int prompt) {
    m_Port.Log("\n Send Message Fail while Getting Response");
    if (prompt == -1) {
        SetError(ERROR_NOPROMPT);
        return;
    }
    // The prompt may still come and hold the modem waiting for a message: cancel it.
    m_Port.Write(std::string(1, kEsc));
    // A timeout gives ERROR_NOPROMPT. An out-of-step or stopped wait gives ERROR_CONNECTIONLOST.
    Abandon("no send prompt", m_LastWait == Wait::kNone ? ERROR_NOPROMPT : ERROR_CONNECTIONLOST);
}

// Drains everything already buffered, so a late answer to an earlier command is caught before the
// next command could be paired with it.
bool CGSMModemMessageFeeder::InStep() {
    std::vector<std::string> lines;
    std::string part;
    if (!m_Port.TakeWaitingLines(lines, part)) {
        Abandon("the port failed or sent an over-long line");
        return false;
    }
    // A half-received line gets up to kPartLineWait (1 s) to finish. If it never ends, the port is
    // abandoned rather than the line being judged by its start.
    if (!part.empty()) {
        // A line has begun: see it whole before judging it.
        std::string line;
        const ModemPort::Read read = m_Port.ReadLine(line, Timing(kPartLineWait));
        if (read != ModemPort::Read::kLine) {
            Abandon("a part line waits before the command: " + ModemBytesForLog(part),
                    read == ModemPort::Read::kStopped ? ERROR_STOPPED : ERROR_CONNECTIONLOST);
            return false;
        }
        lines.push_back(line);
    }
    for (const std::string& line : lines) {
        if (TakeUnsolicited(line)) {
            continue;
        }
        // The first command answer found abandons at once, and later buffered lines are not
        // examined.
        if (IsCommandAnswer(line)) {
            Abandon("answer out of step before a command: " + ModemBytesForLog(line));
            return false;
        }
        m_Port.Log("\n Line skipped before a command: " + ModemBytesForLog(line));
    }
    if (m_Unsolicited.BringsLine()) {
        // The line an unsolicited line brings is read before the command, so it never meets its echo.
        std::string line;
        const ModemPort::Read read = m_Port.ReadLine(line, Timing(ModemPort::kLineWait));
        if (read != ModemPort::Read::kLine) {
            Abandon("an unsolicited line without the line it brings",
                    read == ModemPort::Read::kStopped ? ERROR_STOPPED : ERROR_CONNECTIONLOST);
            return false;
        }
        TakeUnsolicited(line);
    }
    return true;
}

// The unsolicited state is dropped along with the port, so a header from the closed session is
// never paired with a line from the next one.
void CGSMModemMessageFeeder::Abandon(const std::string& why, int code) {
    CModemMessageFeeder::Abandon(why, code);
    m_Unsolicited.Forget();
}

// When LockPort fails, the lock was not taken, so nothing is unlocked. On success the caller owns
// the lock and must call Unlock.
bool CGSMModemMessageFeeder::BeginExchange(bool single) {
    if (!LockPort(single)) {
        return false;
    }
    if (!m_Port.IsOpen()) {
        m_Port.Log("\n The port is not open");
        SetError(ERROR_CONNECTIONLOST);
        m_Port.Unlock();
        return false;
    }
    if (!InStep()) {
        m_Port.Unlock();
        return false;
    }
    return true;
}

bool CGSMModemMessageFeeder::WriteCommand(const std::string& command) {
    // A stop writes nothing. The error code is not set here, so it stays as it was.
    if (StopRequested()) {
        return false;
    }
    if (m_Port.Write(command)) {
        return true;
    }
    SetError(m_Port.Stopped() ? ERROR_STOPPED : ERROR_PORTWRITEFAILED);
    return false;
}

// `single` only decides whether the extra log line is written. A timeout gets its own code,
// ERROR_NOFORMATANSWER, and other failures get ERROR_CONNECTIONLOST.
CGSMModemMessageFeeder::FormatAnswer CGSMModemMessageFeeder::SetMessageFormat(int mode, bool single) {
    if (!WriteCommand(Format("AT+CMGF=%d\r", mode))) {
        return FormatAnswer::kFailed;
    }
    std::string answer;
    const Wait wait = WaitForOKorERROR(answer);
    if (wait != Wait::kAnswer) {
        if (single) {
            m_Port.Log("Error reading response to format command.");
        }
        Abandon("no answer to the message-format command",
                wait == Wait::kNone ? ERROR_NOFORMATANSWER : ERROR_CONNECTIONLOST);
        return FormatAnswer::kFailed;
    }
    return ModemPort::FinalResult(answer) == ModemFinal::kOK ? FormatAnswer::kAccepted
                                                             : FormatAnswer::kRefused;
}

CGSMModemMessageFeeder::Verdict CGSMModemMessageFeeder::ClassifyAnswer(const std::string& answer,
                                                                       bool single) {
    // Substring tests run before the final-result test, so "+CMS ERROR: 512" yields
    // ERROR_NETWORKFAILED and not ERROR_MODEMERROR.
    if (Holds(answer, "ERROR: 310")) {
        return {false, ERROR_SIMFAILED, "\n Could not detect the simcard"};
    }
    if (Holds(answer, "ERROR: 515")) {
        return {false, ERROR_SIMNOTINITIALISED, "\n Could not initialize the simcard"};
    }
    if (Holds(answer, "ERROR: 512")) {
        return {false, ERROR_NETWORKFAILED, "\n Could not detect the network"};
    }
    // In multipart, flash and unicode sends, "ERROR: 193" has no verdict of its own and is judged
    // by its final result below.
    if (single && Holds(answer, "ERROR: 193")) {
        return {false, ERROR_NETWORKFAILED, "\n Could not detect the network"};
    }
    if (ModemPort::FinalResult(answer) == ModemFinal::kError) {
        return {false, ERROR_MODEMERROR, "\n Read Buffer Contains error"};
    }
    if (ModemPort::FinalResult(answer) == ModemFinal::kOK) {
        return {true, -1, "\n Read Buffer Contains OK"};
    }
    // Not sent, with code -1, so ApplyVerdict leaves the existing error code alone.
    return {false, -1, ""};
}

bool CGSMModemMessageFeeder::SendPdu(const SubmitPdu& pdu, bool single, bool log_verdict,
                                     std::string* reference) {
    if (!m_Port.IsOpen()) {
        SetError(ERROR_CONNECTIONLOST);
        return false;
    }
    // InStep runs before every PDU, including each part of a multipart send, so a late answer to
    // the previous part is caught.
    if (StopRequested() || !InStep()) {
        return false;
    }
    if (!WriteCommand(Format("AT+CMGS=%d\r", pdu.CmgsLength()))) {
        m_Port.Log("\n Send Message Fail while writing to port");
        return false;
    }
    std::string answer;
    return SendBody(pdu.Hex, answer) && ApplyVerdict(answer, single, log_verdict, reference);
}

bool CGSMModemMessageFeeder::SendParts(const std::vector<SubmitPdu>& parts, bool log_verdict,
                                       std::string* reference) {
    // A failed part does not stop later parts unless the port closed or a stop was requested. Each
    // accepted part overwrites `reference`, so the last accepted part's reference remains.
    bool all_sent = true;
    for (const SubmitPdu& part : parts) {
        // Every part goes out while the modem is in step; the message is sent only when every part
        // was accepted.
        if (!SendPdu(part, false, log_verdict, reference)) {
            all_sent = false;
            if (!m_Port.IsOpen() || GetErrorCode() == ERROR_STOPPED) {
                break;
            }
        }
    }
    return all_sent;
}

bool CGSMModemMessageFeeder::SendBody(const std::string& body, std::string& answer) {
    const int prompt = WaitForDelimiter();
    if (prompt != 1) {
        PromptMissed(prompt);
        return false;
    }
    // The prompt arrived but a stop came meanwhile: ESC cancels the text entry, and the body is
    // never written.
    if (m_Port.Stopped()) {
        // The message is not written after a stop: the prompt is cancelled as when it came late.
        m_Port.Write(std::string(1, kEsc));
        Abandon("stop requested at the send prompt", ERROR_STOPPED);
        return false;
    }
    // Cleared before the body goes out, so a reference left from an earlier message cannot be
    // reported for this one.
    m_szMessageRef.clear();
    if (!m_Port.Write(body + kCtrlZ)) {
        m_Port.Log("\n Send Message Fail while Getting Response");
        SetError(m_Port.Stopped() ? ERROR_STOPPED : ERROR_NOPROMPT);
        return false;
    }
    // The modem has the message: a stop now still lets its answer come within the grace.
    Wait wait = Wait::kNone;
    {
        // The grace covers only this wait, ending when the guard leaves scope.
        AnswerGrace grace(*this);
        wait = WaitForOKorERROR(answer);
    }
    if (wait != Wait::kAnswer) {
        Abandon("no answer to the message");
        return false;
    }
    return true;
}

bool CGSMModemMessageFeeder::ApplyVerdict(const std::string& answer, bool single, bool log_verdict,
                                          std::string* reference) {
    const Verdict verdict = ClassifyAnswer(answer, single);
    if (log_verdict && *verdict.log != '\0') {
        m_Port.Log(verdict.log);
    }
    // A code of -1 keeps whatever code is already set, for example ERROR_NONE from the start of
    // SendMessage.
    if (verdict.code >= 0) {
        SetError(verdict.code);
    }
    if (verdict.sent && reference != nullptr) {
        *reference = m_szMessageRef.substr(0, kMaxReferenceChars);
    }
    return verdict.sent;
}

bool CGSMModemMessageFeeder::SendInTextMode(const std::string& number, const std::string& codes,
                                            std::string* reference) {
    m_Port.Log("else condition of AT+CMGF=O");
    // Text mode writes the codes as raw bytes, so a zero or ESC byte would cut the text or cancel
    // the send.
    if (codes.find('\0') != std::string::npos || codes.find(kEsc) != std::string::npos) {
        return RefuseText("\n ", "text mode cannot carry \"@\" or the characters written with an escape");
    }
    const FormatAnswer format = SetMessageFormat(1, true);
    if (format == FormatAnswer::kFailed) {
        return false;
    }
    if (format == FormatAnswer::kRefused) {
        m_Port.Log("\n Send Message Fail while writing to port");
        SetError(ERROR_PORTWRITEFAILED);
        return false;
    }
    // Checked again because the format exchange may have left lines waiting before "AT+CMGS".
    if (!InStep()) {
        return false;
    }
    const std::string command = Format("AT+CMGS=\"%s\"\r", number.c_str());
    m_Port.Log("\n Writing at COM Port = ");
    m_Port.Log("Buffer written at Comm = " + ModemBytesForLog(command));
    if (!WriteCommand(command)) {
        return false;
    }
    m_Port.Log("\n Calling Getting Response for > delimiter");
    std::string answer;
    if (!SendBody(codes, answer)) {
        return false;
    }
    const bool sent = ApplyVerdict(answer, true, true, reference);
    m_Port.Log("\n Send Message Status:");
    m_Port.Log(sent ? "TRUE" : "FALSE");
    return sent;
}

bool CGSMModemMessageFeeder::SendMessage(const std::string& number, const std::string& text, int report,
                                         int& carry, std::string* reference) {
    SetError(ERROR_NONE);
    m_Port.Log("\n Sending Message to mobile");
    m_Port.Log(Format("mobile no = %s \n message = %s ", ModemBytesForLog(number).c_str(),
                      ModemBytesForLog(text).c_str()));
    // For example, MsgSize 200 and kMaxSeptets 160 give a limit of 160.
    const std::size_t limit =
        std::min<std::size_t>(ActiveFeederSettings().MsgSize, GsmSubmitPdu::kMaxSeptets);
    SubmitPdu pdu;
    int left = 0;
    if (!GsmSubmitPdu::BuildPlain(number, text, report != 0, limit, pdu, left, m_Port.DebugLog())) {
        return RefuseText("\n ", "the number holds more than an optional \"+\" and digits");
    }
    std::string codes;
    int left_codes = 0;
    // Converted before the port is locked, so the text-mode fallback has its codes ready if PDU
    // mode is refused.
    ConvertToGSM(text, codes, left_codes, limit);
    // Set before the exchange, so the caller gets the count from BuildPlain even when the send
    // then fails.
    carry = left;
    if (!BeginExchange(true)) {
        return false;
    }
    bool sent = false;
    switch (SetMessageFormat(0, true)) {
        case FormatAnswer::kAccepted:
            sent = SendPdu(pdu, true, true, reference);
            break;
        // Only this plain single send falls back to text mode when the modem refuses PDU mode.
        case FormatAnswer::kRefused:
            sent = SendInTextMode(number, codes, reference);
            break;
        case FormatAnswer::kFailed:
            break;
    }
    m_Port.Unlock();
    return sent;
}

bool CGSMModemMessageFeeder::SendMultipartMessage(const std::string& number, const std::string& text,
                                                  int report, int& /*carry*/, std::string* reference) {
    SetError(ERROR_NONE);
    std::vector<SubmitPdu> parts;
    if (!GsmSubmitPdu::BuildMultipart(number, text, report != 0, GsmSubmitPdu::DrawReference(), parts)) {
        return RefuseText("\n Multipart message not sent: ", "bad number, or a text longer than 255 parts");
    }
    if (!BeginExchange(false)) {
        return false;
    }
    const bool all_sent =
        SetMessageFormat(0, false) == FormatAnswer::kAccepted && SendParts(parts, false, reference);
    m_Port.Unlock();
    return all_sent;
}

bool CGSMModemMessageFeeder::SendFlashMessage(const std::string& number, const std::string& text, int report,
                                              std::string* reference) {
    std::vector<SubmitPdu> parts;
    if (!GsmSubmitPdu::BuildFlash(number, text, report != 0, GsmSubmitPdu::DrawReference(), parts)) {
        return RefuseText("\n Flash message not sent: ", "bad number, or a text longer than 255 parts");
    }
    if (!BeginExchange(false)) {
        return false;
    }
    bool all_sent = false;
    switch (SetMessageFormat(0, false)) {
        case FormatAnswer::kAccepted:
            all_sent = SendParts(parts, true, reference);
            break;
        case FormatAnswer::kRefused:
            // A flash message has no text-mode form, so a refusal of PDU mode ends the send with a
            // write-failure code.
            SetError(ERROR_PORTWRITEFAILED);
            break;
        case FormatAnswer::kFailed:
            break;
    }
    m_Port.Unlock();
    return all_sent;
}

bool CGSMModemMessageFeeder::SendUnicodeMessage(const std::string& number, const std::u16string& text,
                                                int report, std::string* reference) {
    SubmitPdu pdu;
    if (!GsmSubmitPdu::BuildUnicode(number, text, report != 0, pdu)) {
        return RefuseText("\n Unicode message not sent: ",
                          "bad number, or a text longer than one message holds (70 UTF-16 units)");
    }
    if (!BeginExchange(false)) {
        return false;
    }
    bool sent = false;
    // One PDU only, since BuildUnicode rejects texts longer than one message. The error code is
    // reset only after a successful send.
    if (SetMessageFormat(0, false) == FormatAnswer::kAccepted) {
        sent = SendPdu(pdu, false, true, reference);
        if (sent) {
            SetError(ERROR_NONE);
        }
    }
    m_Port.Unlock();
    return sent;
}

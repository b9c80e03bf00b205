// The send path of a sending thread: one message file from its hand-over to its end (deleted, moved
// to "Failed", or put back into the spool folder).

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <vector>

#include "common/channel/protocol_table.h"
#include "common/email_logger.h"
#include "common/error_message.h"
#include "common/event_notice.h"
#include "common/html_text.h"
#include "common/main_window_port.h"
#include "common/message.h"
#include "common/vantrell_settings.h"
#include "platform/format.h"
#include "platform/timing_profile.h"
#include "textsender/engine/feeder_thread.h"
#include "textsender/engine/message_parts.h"

namespace {

constexpr int kChunk = 4096;

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return "";
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool IsConnectionLevel(int code) {
    return CMessageFeeder::IsConnectionLevel(code);
}

// A number as it may appear in an event or a notification: control bytes written out.
std::string Printable(const std::string& number) {
    std::string shown;
    for (const char c : number) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += Format("\\x%02X", byte);
        } else {
            shown.push_back(c);
        }
    }
    return shown;
}

std::u16string WideText(const std::string& bytes) {
    std::u16string wide;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                    (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (unit == 0) {
            break;
        }
        wide.push_back(unit);
    }
    return wide;
}

}  // namespace

// One message on its way, owned by the sending thread for the length of OnSendMessage.
class CFeederThread::SendJob {
public:
    SendJob(CFeederThread& thread, std::string path) : m_Thread(thread), m_strPath(std::move(path)) {}
    ~SendJob() { WriteHeldRow(); }
    SendJob(const SendJob&) = delete;
    SendJob& operator=(const SendJob&) = delete;

    void Run();

private:
    struct Destination {
        std::string number;     // as stored in the file
        bool failed = false;    // refused, or not reached in some part: not served by this message
        bool removed = false;   // invalid: dropped from the message
        bool reported = false;  // its failure already has an event and a notification
        bool done = false;      // served in full before the connection was renewed
        int parts = 0;          // parts that reached it
    };

    bool Take();
    void RefuseBadNumbers();
    bool PrepareParts();
    void SendAllParts();
    void SendPart(const std::string& part, int& carry);
    bool SendSingle(Destination& destination, const std::string& part, int& carry);
    void SendGroup(std::size_t& j, const std::string& part, int& carry);
    void LeaveRestOfPart(std::size_t from);
    void ReportFailure(std::size_t index, int code);
    void ReportInvalid(Destination& destination);
    void ReportLeftForFailed();
    // A file that cannot be read or parsed as a message goes to "Failed", with an event and a notification.
    void ReportUnreadable();
    void Finish();
    // The tblSMSSent row of a send waits here until the next send, a pause or the end of the message,
    // so that a message that served one number writes its two rows in one transaction. Nothing that
    // waits on a peer comes between the send and the row.
    void HoldSentRow(const std::string& number, const std::string& part, const std::string* reference);
    void WriteHeldRow();
    // The held row and the RequestMobile update of each served number: together when the database
    // takes them as one transaction, else each on its own with its own tries.
    void WriteRows(const std::vector<std::string>& served);
    void Reconnect();
    void PrepareRetry();
    void Pause();
    bool Stopping() const { return m_Thread.m_pContext->Stopping->IsSet(); }
    bool IsPending(const Destination& destination) const {
        return !destination.failed && !destination.removed && !destination.done;
    }
    bool IsServed(const Destination& destination) const {
        if (destination.removed) {
            return false;
        }
        return destination.done ||
               (!destination.failed && m_nSentParts > 0 && destination.parts == m_nSentParts);
    }
    // Writes what is left (unserved numbers) and sends the file to `folder`; deletes it when nothing is left.
    void Settle(const std::string& folder);
    void Notify(int code, const std::string& reason, const std::string& number);
    void Error(const std::string& info) { PostEventNotice(kActionErrorSendingSMSMessage, info, LOG_SMS); }
    void Log(const std::string& text) const { m_Thread.Log(text); }
    CMessageFeeder* Feeder() const { return m_Thread.m_pFeeder.get(); }

    CFeederThread& m_Thread;
    std::string m_strPath;
    std::string m_strRoot;
    std::unique_ptr<CMessage> m_pMessage;
    std::string m_strContent;
    std::vector<Destination> m_Numbers;
    std::unique_ptr<MessageParts> m_pParts;
    bool m_bUnicode = false;
    bool m_bFlash = false;
    bool m_bMultipart = false;
    int m_nReport = 0;
    int m_nSendMode = 0;
    int m_nPartSize = 0;
    int m_nSentParts = 0;
    int m_nLastError = -1;  // none while no send failed
    std::string m_strReference;
    std::optional<SentRow> m_HeldRow;
};

void CFeederThread::OnSendMessage(const std::string& posted_path) {
    Log("Enter OnSendMessage");
    try {
        SendJob job(*this, posted_path);
        job.Run();
    } catch (const std::exception& error) {
        // Nothing may block a sending thread: the log and an error notice say what happened.
        Log(std::string("Exception In OnSendMessage: ") + error.what());
        PostEventNotice(kActionErrorSendingSMSMessage, "Exception In OnSendMessage", LOG_ERROR);
    } catch (...) {
        Log("Exception In OnSendMessage");
        PostEventNotice(kActionErrorSendingSMSMessage, "Exception In OnSendMessage", LOG_ERROR);
    }
    FinishHandOver();
}

void CFeederThread::SendJob::Run() {
    if (!Take()) {
        return;
    }
    RefuseBadNumbers();
    if (!PrepareParts()) {
        return;
    }
    SendAllParts();
    if (m_nLastError == CMessageFeeder::ERROR_CONNECTIONLOST && Feeder() != nullptr && !Stopping()) {
        // The peer went away or fell out of step: a fresh connection, then the numbers not yet served
        // once more. A second loss ends the message (below).
        Log("\n Connection lost; reconnecting to send the rest of " + m_strPath + " again");
        Reconnect();
        if (Feeder() != nullptr && !Stopping()) {
            PrepareRetry();
            SendAllParts();
        }
    }
    Finish();
}

void CFeederThread::SendJob::SendAllParts() {
    m_pParts = std::make_unique<MessageParts>(m_strContent, m_nPartSize, m_bUnicode && m_nSendMode == 3,
                                              m_Thread.m_pContext->SMSLimit);
    m_nSentParts = 0;
    std::string part;
    while (m_pParts->Next(part)) {
        int carry = 0;
        SendPart(part, carry);
        ++m_nSentParts;
        m_pParts->Carry(carry);
    }
}

void CFeederThread::SendJob::PrepareRetry() {
    for (Destination& destination : m_Numbers) {
        if (IsServed(destination)) {
            destination.done = true;
        } else if (!destination.removed && !destination.reported) {
            destination.failed = false;
            destination.parts = 0;
        }
    }
    m_nLastError = -1;
}

bool CFeederThread::SendJob::Take() {
    const std::string posted = m_strPath;
    m_strRoot = SpoolRootOf(m_strPath);
    if (m_strPath.empty()) {
        Log("Message File empty, so it goes to cleanup");
        return false;
    }
    if (Stopping()) {
        // Not taken: it stays in its folder and is offered again at the next start.
        Log("\n Spooler stopping: " + m_strPath + " left for the next start");
        return false;
    }
    // One open serves the move into the taking folder and the read: the lock taken for the move is held
    // until the file is settled.
    m_pMessage = std::make_unique<CMessage>(m_Thread.m_pContext->Log);
    if (m_strRoot.empty() || !m_pMessage->TakeMessage(m_strPath, m_strRoot + "/" + kTakingFolder)) {
        m_pMessage.reset();
        Log("***** Fail to move File *****, so it goes to cleanup " + m_strPath);
        return false;
    }
    m_strPath = m_pMessage->GetFilePath();
    if (!Feeder()) {
        m_Thread.CreateFeeder();
        // Back through the arrival place: it will be offered again once a channel is there.
        if (!m_pMessage->MoveMessage(m_strRoot)) {
            Log("\n Could not put back " + m_strPath);
        }
        m_pMessage.reset();
        Log("Feeder object Null, so it goes to cleanup");
        return false;
    }
    Feeder()->SetPriority(PriorityOf(Trim(posted)));
    if (!m_pMessage->ReadTakenMessage()) {
        Log("CMessage object Fails to Read, so it goes to cleanup");
        m_pMessage.reset();
        ReportUnreadable();
        return false;
    }
    m_strContent.reserve(static_cast<std::size_t>(std::max(0, m_pMessage->GetMessageLength())));
    std::vector<char> chunk(kChunk);
    for (;;) {
        const int got = m_pMessage->GetMessageContentChunk(chunk.data(), kChunk);
        if (got <= 0) {
            break;
        }
        m_strContent.append(chunk.data(), static_cast<std::size_t>(got));
    }
    for (int i = 0; i < m_pMessage->GetTotalDestinationPhones(); ++i) {
        Destination destination;
        destination.number = m_pMessage->GetDestinationPhone(i);
        m_Numbers.push_back(std::move(destination));
    }
    return true;
}

void CFeederThread::SendJob::RefuseBadNumbers() {
    // No channel ever sees a number that could carry a command onto its wire.
    for (Destination& destination : m_Numbers) {
        if (!CMessageFeeder::HasOnlyNumberCharacters(Trim(destination.number))) {
            Log("\n Number refused before sending: " + Printable(destination.number));
            ReportInvalid(destination);
        }
    }
}

bool CFeederThread::SendJob::PrepareParts() {
    if (m_pMessage->GetMessageKind() >= 10) {
        m_bUnicode = m_pMessage->GetUnicodeFlag() == 1;
        m_bFlash = m_pMessage->GetFlashFlag() == 1;
        m_bMultipart = m_pMessage->GetMultipartFlag() == 1;
        m_nReport = m_pMessage->GetDeliveryReportFlag() == 1 ? 1 : 0;
    }
    m_nSendMode = m_pMessage->GetSendMode();
    const int msg_size =
        static_cast<int>(std::min<std::uint32_t>(ActiveFeederSettings().MsgSize, 0x7fffffff));
    const int part_size = (m_bMultipart && msg_size <= 160) ? kMultipartPartSize : msg_size;
    if (part_size < 1 || part_size > kMaxPartSize || (m_bUnicode && m_nSendMode == 3 && part_size < 2)) {
        const std::string text =
            Format("Message size setting %d cannot be used; %s goes to Failed", msg_size, m_strPath.c_str());
        Log("\n " + text);
        PostEventNotice(kActionErrorSendingSMSMessage, text, LOG_ERROR);
        for (Destination& destination : m_Numbers) {
            destination.failed = true;
        }
        ReportLeftForFailed();
        m_pMessage.reset();
        if (!MoveFileFromTo(m_strPath, m_strRoot + "/" + kFailedFolder)) {
            Log("\n Could not move " + m_strPath + " to Failed");
        }
        return false;
    }
    m_nPartSize = part_size;
    return true;
}

void CFeederThread::SendJob::SendPart(const std::string& part, int& carry) {
    const std::uint32_t group = ActiveFeederSettings().GroupSMS;
    for (std::size_t j = 0; j < m_Numbers.size();) {
        Destination& destination = m_Numbers[j];
        if (!IsPending(destination)) {
            ++j;
            continue;
        }
        if (group > 1) {
            const std::size_t before = j;
            SendGroup(j, part, carry);
            if (j == before) {
                return;  // the part ended
            }
            continue;
        }
        if (SendSingle(destination, part, carry)) {
            ++destination.parts;
            ++j;
            continue;
        }
        destination.failed = true;
        if (!Feeder()) {
            ++j;
            continue;
        }
        const bool known_mode = m_nSendMode == 0 || m_nSendMode == 1 || m_nSendMode == 3;
        m_nLastError = known_mode ? Feeder()->GetErrorCode() : CMessageFeeder::ERROR_NONE;
        ReportFailure(j, m_nLastError);
        LeaveRestOfPart(j + 1);
        return;  // a failed send ends the part
    }
}

void CFeederThread::SendJob::LeaveRestOfPart(std::size_t from) {
    // Not tried in this part, so not served by this message: kept for Failed, never sent later parts
    // alone.
    for (std::size_t k = from; k < m_Numbers.size(); ++k) {
        if (IsPending(m_Numbers[k])) {
            m_Numbers[k].failed = true;
        }
    }
}

void CFeederThread::SendJob::Pause() {
    WriteHeldRow();
    const auto delay = std::chrono::seconds(ActiveFeederSettings().DelayPeriod);
    if (delay.count() > 0) {
        ActiveClock().WaitFor(Timing(std::chrono::duration_cast<Milliseconds>(delay)),
                              *m_Thread.m_pContext->Stopping);
    }
}

bool CFeederThread::SendJob::SendSingle(Destination& destination, const std::string& part, int& carry) {
    WriteHeldRow();
    CMessageFeeder* feeder = Feeder();
    if (feeder == nullptr) {
        return false;
    }
    const std::string number = Trim(destination.number);
    std::unique_lock<std::mutex> modem(ModemSendLock(), std::defer_lock);
    if (ChannelProtocols::NeedsModemLock(m_Thread.m_Settings.m_strFeederProtocol)) {
        modem.lock();
    }
    const char* which = "**1 Exception Sending Message";
    try {
        switch (m_nSendMode) {
            case 0:
                if (feeder->SendMessage(number, part, m_nReport, carry, nullptr)) {
                    HoldSentRow(number, part, nullptr);
                    return true;
                }
                return false;
            case 1:
                which = "**2 Exception Sending Message";
                if (feeder->SendFlashMessage(number, part, 0, nullptr)) {
                    HoldSentRow(number, part, nullptr);
                    return true;
                }
                return false;
            case 3: {
                which = "**3 Exception Sending Message";
                bool sent = false;
                std::string reference;
                if (m_bUnicode) {
                    Log(Format("Sending Unicode Message : %s\n", number.c_str()));
                    std::u16string wide = WideText(part);
                    if (wide.size() > 455) {
                        wide.resize(455);
                    }
                    sent = feeder->SendUnicodeMessage(number, wide, m_nReport, &reference);
                } else if (m_bFlash) {
                    Log(Format("Sending Message : %s\n", number.c_str()));
                    if (feeder->SendFlashMessage(number, part, 0, nullptr)) {
                        HoldSentRow(number, part, nullptr);
                        return true;
                    }
                    return false;
                } else if (m_bMultipart) {
                    Log(Format("Sending Multipart Message : %s\n", number.c_str()));
                    sent = feeder->SendMultipartMessage(number, part, m_nReport, carry, &reference);
                } else {
                    Log(Format("Sending Message : %s\n", number.c_str()));
                    sent = feeder->SendMessage(number, part, m_nReport, carry, &reference);
                }
                if (sent) {
                    if (reference.size() > CMessageFeeder::kMaxReferenceChars) {
                        reference.resize(CMessageFeeder::kMaxReferenceChars);
                    }
                    if (!reference.empty()) {
                        m_strReference = reference;
                    }
                    HoldSentRow(number, part, &m_strReference);
                }
                return sent;
            }
            default:
                // No way to send this mode: a failed send, never another number's outcome.
                Log(Format("\n Send mode %d is not known; %s not sent", m_nSendMode, number.c_str()));
                return false;
        }
    } catch (...) {
        Log(which);
        return false;
    }
}

void CFeederThread::SendJob::SendGroup(std::size_t& j, const std::string& part, int& carry) {
    WriteHeldRow();
    const std::size_t group = ActiveFeederSettings().GroupSMS;
    std::vector<std::size_t> members;
    std::vector<std::string> numbers;
    std::size_t next = j;
    while (next < m_Numbers.size() && members.size() < group) {
        Destination& destination = m_Numbers[next];
        if (IsPending(destination)) {
            const std::string number = Trim(destination.number);
            if (number.size() > CMessageFeeder::kMaxGroupNumberChars) {
                // Cutting it could reach somebody else's number.
                ReportInvalid(destination);
            } else {
                members.push_back(next);
                numbers.push_back(number);
            }
        }
        ++next;
    }
    if (members.empty()) {
        j = next;
        return;
    }
    bool sent = false;
    std::vector<CMessageFeeder::GroupOutcome> outcomes;
    CMessageFeeder* feeder = Feeder();
    if (feeder != nullptr) {
        try {
            sent = feeder->SendGroupMessage(numbers, part, m_nReport, carry, nullptr, outcomes);
        } catch (...) {
            Log("**3 Exception Sending Message");
            sent = false;
            outcomes.clear();
        }
    }
    outcomes.resize(members.size(), CMessageFeeder::GroupOutcome::kNotTried);
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (sent || outcomes[i] == CMessageFeeder::GroupOutcome::kServed) {
            ++m_Numbers[members[i]].parts;
        }
    }
    if (sent) {
        Pause();
        j = next;
        return;
    }
    m_nLastError = Feeder() != nullptr ? Feeder()->GetErrorCode() : CMessageFeeder::ERROR_NONE;
    const bool connection = Feeder() != nullptr && IsConnectionLevel(m_nLastError);
    for (std::size_t i = 0; i < members.size(); ++i) {
        Destination& destination = m_Numbers[members[i]];
        if (outcomes[i] == CMessageFeeder::GroupOutcome::kServed) {
            continue;
        }
        destination.failed = true;
        if (!connection && outcomes[i] == CMessageFeeder::GroupOutcome::kRefused) {
            ReportFailure(members[i], m_nLastError);
        }
        // A number the channel did not try stays for Failed and is reported there.
    }
    if (connection || (Feeder() != nullptr && m_nLastError == CMessageFeeder::ERROR_INVALIDLOGIN)) {
        LeaveRestOfPart(next);
        return;  // the part ends: the next group would fare no better
    }
    Pause();
    j = next;
}

void CFeederThread::SendJob::ReportInvalid(Destination& destination) {
    const std::string number = Printable(Trim(destination.number));
    Error(Format("Size: %ld Mobile: %s", static_cast<long>(m_strContent.size()), number.c_str()));
    destination.removed = true;
    destination.reported = true;
    Notify(CErrorMessage::kInvalidMobile, "<br>Invalid Mobile Number.", number);
}

void CFeederThread::SendJob::ReportLeftForFailed() {
    // Every number that ends in Failed is reported once, also those never tried.
    for (Destination& destination : m_Numbers) {
        if (destination.removed || destination.reported || IsServed(destination)) {
            continue;
        }
        const std::string number = Printable(Trim(destination.number));
        Error(Format("Size: %ld Mobile: %s", static_cast<long>(m_strContent.size()), number.c_str()));
        Notify(CErrorMessage::kSMSCError, "<br>Fail to send SMS", number);
        destination.reported = true;
    }
}

void CFeederThread::SendJob::ReportUnreadable() {
    const std::string taken = m_strPath;
    const bool moved = MoveFileFromTo(m_strPath, m_strRoot + "/" + kFailedFolder);
    const std::string text = moved ? "Message file cannot be read; it went to Failed as " + m_strPath
                                   : "Message file cannot be read, nor moved to Failed: " + taken;
    Log("\n " + text);
    PostEventNotice(kActionErrorSendingSMSMessage, text, LOG_ERROR);
    CErrorMessage notice(m_Thread.m_pContext->Log);
    if (!notice.CreateMessageFile(m_Thread.m_Settings.m_strErrorSpoolDir)) {
        return;
    }
    const OleDateTime now = OleDateTime::Now();
    notice.SetNotifyType(0);
    notice.SetErrorCode(CErrorMessage::kSMSCError);
    notice.SetErrorSeverity(0);
    notice.SetNotifyAddress(m_Thread.m_Settings.m_strAdministrator);
    notice.SetTime(now);
    notice.SetExtraInfo(now.DefaultText() + "<br>Reason: " + HtmlEscape(text, HtmlApostrophe::kKept) + ".");
    notice.WriteContent();
}

void CFeederThread::SendJob::ReportFailure(std::size_t index, int code) {
    Destination& destination = m_Numbers[index];
    const std::string number = Printable(Trim(destination.number));
    switch (code) {
        case CMessageFeeder::ERROR_NOFORMATANSWER:
        case CMessageFeeder::ERROR_PORTWRITEFAILED:
        case CMessageFeeder::ERROR_NOPROMPT:
        case CMessageFeeder::ERROR_HTTPCONNECTFAILED:
        case CMessageFeeder::ERROR_HTTPSENDGETREQFAILED:
        case CMessageFeeder::ERROR_CONNECTIONLOST:
        case CMessageFeeder::ERROR_STOPPED:
            return;  // reported only if the number ends in Failed
        case CMessageFeeder::ERROR_INVALIDLOGIN:
            Error("Invalid UserId/Password");
            Notify(CErrorMessage::kSMSCLoginError, "<br>Reason: Invalid UserId/Password.", number);
            destination.reported = true;
            return;
        case CMessageFeeder::ERROR_TEXTREFUSED: {
            const std::string reason = Feeder() != nullptr ? Feeder()->GetErrorText() : std::string();
            Error("Message text refused by the channel: " + reason);
            Notify(CErrorMessage::kSMSCError,
                   "<br>Reason: Message text refused by the channel: " + reason + ".", number);
            destination.reported = true;
            return;
        }
        default:
            break;
    }
    destination.reported = true;
    if (!IsValidMobileNumber(number)) {
        ReportInvalid(destination);
        return;
    }
    switch (code) {
        case CMessageFeeder::ERROR_MODEMERROR:
            Error("Failed to send");
            Notify(CErrorMessage::kSendFailed, "<br>Reason: Failed to Send SMS.", number);
            break;
        case CMessageFeeder::ERROR_NETWORKFAILED:
            Error("Network Antenna Failed.");
            Notify(CErrorMessage::kSendFailed, "<br>Reason: No Network or network antenna failed. ", number);
            break;
        case CMessageFeeder::ERROR_SIMFAILED:
            Error("SIM Failed.");
            Notify(CErrorMessage::kSendFailed, "<br>Reason: SIM failed. ", number);
            break;
        default:
            Error("Fail to send SMS");
            Notify(CErrorMessage::kSMSCError, "<br>Fail to send SMS", number);
            break;
    }
}

void CFeederThread::SendJob::Notify(int code, const std::string& reason, const std::string& number) {
    CErrorMessage notice(m_Thread.m_pContext->Log);
    if (!notice.CreateMessageFile(m_Thread.m_Settings.m_strErrorSpoolDir)) {
        return;
    }
    const OleDateTime now = OleDateTime::Now();
    notice.SetNotifyType(0);
    notice.SetErrorCode(code);
    notice.SetErrorSeverity(0);
    notice.SetNotifyAddress(m_Thread.m_Settings.m_strAdministrator);
    notice.SetTime(now);
    // The extra information is HTML ("<br>" between its items); a refused number may hold anything, so
    // it goes in as text.
    notice.SetExtraInfo(now.DefaultText() + reason +
                        "<br>Phone: " + HtmlEscape(number, HtmlApostrophe::kKept));
    notice.WriteContent();
}

void CFeederThread::SendJob::HoldSentRow(const std::string& number, const std::string& part,
                                         const std::string* reference) {
    WriteHeldRow();
    m_HeldRow = MakeSentRow(number, part, reference);
}

void CFeederThread::SendJob::WriteHeldRow() {
    if (m_HeldRow) {
        const SentRow row = std::move(*m_HeldRow);
        m_HeldRow.reset();
        m_Thread.InsertSentRow(row, kDatabaseTries);
    }
}

void CFeederThread::SendJob::WriteRows(const std::vector<std::string>& served) {
    DbConnection* db = m_Thread.m_pContext->Db();
    CEmailLogger logger(db, m_Thread.m_pContext->Log);
    auto update = [&](const std::string& number) {
        return logger.UpdateError(m_pMessage->GetMessageKind(), m_pMessage->GetMessageTime(),
                                  m_pMessage->GetMessageID(), number, 0, m_nSentParts);
    };
    if (db != nullptr && (m_HeldRow || !served.empty()) && db->RunAsOneTransaction([&] {
            return (!m_HeldRow || m_Thread.InsertSentRow(*m_HeldRow, 1)) &&
                   std::all_of(served.begin(), served.end(), update);
        })) {
        m_HeldRow.reset();
        return;
    }
    // Each on its own: a row the transaction could not take may still go in alone.
    WriteHeldRow();
    for (const std::string& number : served) {
        for (int attempt = 0; attempt < kDatabaseTries; ++attempt) {
            if (update(number)) {
                break;
            }
        }
    }
}

void CFeederThread::SendJob::Reconnect() {
    WriteHeldRow();
    CMessageFeeder* feeder = Feeder();
    if (feeder == nullptr) {
        return;
    }
    feeder->Disconnect();
    if (!feeder->Connect() || !feeder->Login()) {
        feeder->Disconnect();
        m_Thread.m_pFeeder.reset();
    }
}

void CFeederThread::SendJob::Finish() {
    // Only numbers that every part reached are reported and leave the file.
    std::vector<std::string> served;
    for (const Destination& destination : m_Numbers) {
        if (!IsServed(destination)) {
            continue;
        }
        m_Thread.m_pContext->ChannelFailures.Succeeded();
        const std::string number = Trim(destination.number);
        PostEventNotice(kActionSMSMessageSent,
                        Format("Size: %ld Mobile: %s, Msgref %s", static_cast<long>(m_strContent.size()),
                               number.c_str(), m_strReference.c_str()),
                        LOG_SMS);
        served.push_back(destination.number);
    }
    WriteRows(served);
    if (m_nLastError == CMessageFeeder::ERROR_STOPPED ||
        (Stopping() && m_nLastError == CMessageFeeder::ERROR_CONNECTIONLOST)) {
        // Cut short by the stop: what is left goes out after the next start.
        Log("\n Spooler stopping: the rest of " + m_strPath + " goes back to the spool folder");
        Settle(m_strRoot);
        return;
    }
    if (IsConnectionLevel(m_nLastError)) {
        Reconnect();
        if (m_nLastError == CMessageFeeder::ERROR_HTTPSENDGETREQFAILED) {
            Log("errorcode == CMessageFeeder::ERROR_HTTPSENDGETREQFAILED, so it goes to cleanup");
            Settle(m_strRoot);
            return;
        }
        if (m_nLastError == CMessageFeeder::ERROR_CONNECTIONLOST && Feeder() == nullptr) {
            // The peer cannot be reached: the message is not at fault, it waits for the channel.
            Log("\n Peer not reachable: " + m_strPath + " goes back to the spool folder");
            Settle(m_strRoot);
            return;
        }
    }
    ReportLeftForFailed();
    Settle(m_strRoot + "/" + kFailedFolder);
}

void CFeederThread::SendJob::Settle(const std::string& folder) {
    std::vector<std::string> left;
    for (const Destination& destination : m_Numbers) {
        if (!destination.removed && !IsServed(destination)) {
            left.push_back(destination.number);
        }
    }
    if (left.empty()) {
        m_pMessage->RemoveMessage();
        m_pMessage.reset();
        return;
    }
    if (left.size() == m_Numbers.size()) {
        m_pMessage.reset();  // unchanged: the file goes as it is
        if (!MoveFileFromTo(m_strPath, folder)) {
            Log("\n Could not move " + m_strPath + " to " + folder);
        }
        return;
    }
    // Write the numbers still to serve into a new file beside the old one, then drop the old one, so
    // a number already served is never sent again from here.
    std::string rest_path;
    {
        CMessage rest(m_Thread.m_pContext->Log);
        const std::string taking = m_strRoot + "/" + kTakingFolder;
        if (!rest.CreateMessage(taking)) {
            Log("\n Could not write the remaining numbers of " + m_strPath);
            m_pMessage.reset();
            MoveFileFromTo(m_strPath, folder);
            return;
        }
        rest.SetMessageKind(m_pMessage->GetMessageKind());
        rest.SetUnicodeFlag(m_pMessage->GetUnicodeFlag());
        rest.SetFlashFlag(m_pMessage->GetFlashFlag());
        rest.SetMultipartFlag(m_pMessage->GetMultipartFlag());
        rest.SetDeliveryReportFlag(m_pMessage->GetDeliveryReportFlag());
        rest.SetMessageID(m_pMessage->GetMessageID());
        rest.SetMessageTime(m_pMessage->GetMessageTime());
        rest.SetSendMode(m_pMessage->GetSendMode());
        for (const std::string& number : left) {
            rest.AddDestinationPhone(number);
        }
        if (!rest.WriteMessageContentChunk(m_strContent)) {
            Log("\n Could not write the remaining numbers of " + m_strPath);
            rest.RemoveMessage();
            m_pMessage.reset();
            MoveFileFromTo(m_strPath, folder);
            return;
        }
        rest_path = rest.GetFilePath();
    }  // complete and unlocked here
    m_pMessage->RemoveMessage();
    m_pMessage.reset();
    if (!MoveFileFromTo(rest_path, folder)) {
        Log("\n Could not move " + rest_path + " to " + folder);
    }
}

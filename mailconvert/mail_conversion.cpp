/*
 * Turns one spooled mail into a text-message file for the text-message spooler, with request-log
 * rows, sender notifications and events along the way. Convert runs Steps, which logs the request,
 * parses the header, takes the recipients into a new text-message file, filters the sender and
 * subject, writes the FRM and SUB lines, and then Finish appends the body. The mail file is
 * deleted only once its outcome is final; otherwise it stays for a later pass. A MailPassRecord
 * carries what a kept mail's earlier passes did: request id, numbers, counted texts, notified
 * codes and the severe flag. With it, a retry adds no second set of rows, notifications or repeat
 * counts. Every filter and logger call that takes the database's recursive mutex holds it only for
 * that one call.
 */
#include "mailconvert/mail_conversion.h"

#include <exception>
#include <mutex>

#include "common/debug_log.h"
#include "common/error_message.h"
#include "common/event_notice.h"
#include "common/main_window_port.h"
#include "common/peer_text_quote.h"
#include "common/subscriber_check.h"
#include "common/vantrell_settings.h"
#include "mailconvert/mail_database.h"
#include "mailconvert/mail_header.h"
#include "mailconvert/mail_header_text.h"
#include "mailconvert/mail_message_file.h"
#include "mailconvert/mail_spooler_settings.h"
#include "platform/format.h"
#include "platform/ole_date_time.h"

namespace {

constexpr const char* kSevereErrorText =
    "Unable to Create Message File. Check Hard Disk Space and Spooler Directory";

bool SameNoCase(const std::string& a, const std::string& b) {
    return mail_text::ToLower(a) == mail_text::ToLower(b);
}

}  // namespace

// A null record makes the conversion use its own, which lives only as long as this object.
// m_bSevereReported is a snapshot taken here: a severe error posted by an earlier pass is only
// logged, not posted again.
MailConversion::MailConversion(CMailMessageFile& mail, const MailSpoolerSettings& settings,
                               MailDatabase& database, CDebugLog* log, MailPassRecord* record)
    : m_Mail(mail),
      m_Settings(settings),
      m_Database(database),
      m_pLog(log),
      m_Record(record != nullptr ? *record : m_OwnRecord),
      m_bSevereReported(m_Record.SevereErrorPosted),
      m_Logger(database.Connection(), log),
      m_Filter(database.Connection(), log),
      m_Message(log) {}

void MailConversion::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

// Any exception from the steps keeps the mail for a later pass, without posting a severe error.
MailConversionResult MailConversion::Convert() {
    try {
        return Steps();
    } catch (const std::exception& error) {
        return Abandon(error.what(), false);
    } catch (...) {
        return Abandon("unknown error", false);
    }
}

// Always returns kMailKept, so the mail file stays. A half-written text-message file is removed.
// Failures during this cleanup are only logged, so abandoning never throws out of Convert.
MailConversionResult MailConversion::Abandon(const char* why, bool severe) {
    Log(std::string("\n Mail from ") + ShownSender() + " left for a later pass: " + why);
    try {
        // A partial text-message file must never be sent: the mail stays and is converted again.
        if (m_Message.IsOpen()) {
            m_Message.RemoveMessage();
        }
        if (severe) {
            PostSevereError();
        }
    } catch (...) {
        Log("\n Error while abandoning a mail");
    }
    return MailConversionResult::kMailKept;
}

// The request row is logged first, so the number rows written below have an id to hang on.
MailConversionResult MailConversion::Steps() {
    const std::string sender = ShownSender();
    LogRequest();

    // A mail with no readable header is refused: the sender gets kHeaderError, a number row "0"
    // gets the unreadable status, and the mail is deleted, since a retry would read the same
    // bytes.
    if (!m_Parser.ReadHeader(m_Mail)) {
        PostMailEvent(kActionErroneousMailReceived, Format("Without Header From: %s", sender.c_str()));
        Notify(CErrorMessage::kHeaderError, std::nullopt, true);
        LogNumber("0", kRequestStatusUnreadableMail);
        m_Mail.RemoveMailFile();
        return MailConversionResult::kRefused;
    }

    const std::vector<std::string> recipients = m_Parser.GetRecipients();
    if (recipients.empty()) {
        PostMailEvent(kActionErroneousMailReceived,
                      Format("Header Without To Field From: %s", sender.c_str()));
        LogNumber("0", kRequestStatusNoRecipient);
        Notify(CErrorMessage::kToFieldError, std::nullopt, true);
        m_Mail.RemoveMailFile();
        return MailConversionResult::kRefused;
    }

    // Failing to create the text-message file keeps the mail and reports the severe condition;
    // nothing is deleted.
    if (!m_Message.CreateMessage(AppSettings().m_strSMSSpoolDir)) {
        PostSevereError();
        return MailConversionResult::kMailKept;
    }

    // Each list collects numbers followed by a space, for example "511 522 ", and becomes the
    // notification's extra info.
    std::string disabled;
    std::string unregistered;
    TakeRecipients(recipients, disabled, unregistered);
    // NotifyOnce, so that a retried pass does not tell the sender a second time.
    if (!disabled.empty()) {
        NotifyOnce(CErrorMessage::kNoSMS, disabled);
    }
    if (!unregistered.empty()) {
        NotifyOnce(CErrorMessage::kInvalidMobile, unregistered);
    }
    // Recipients existed but none was usable, either skipped for their domain or not enabled. Both
    // files go and the mail counts as refused.
    if (m_Destinations.empty()) {
        m_Mail.RemoveMailFile();
        m_Message.RemoveMessage();
        return MailConversionResult::kRefused;
    }

    m_Message.SetMessageKind(1);
    if (!m_strRequestId.empty()) {
        m_Message.SetMessageID(m_strRequestId);
    }
    m_Message.SetMessageTime(OleDateTime::Now());
    m_Filter.SetServiceCode(kMailServiceCode);
    m_Filter.SetRepeatCountB(m_Settings.RepeatCount);
    m_Filter.SetRepeatPeriodB(m_Settings.RepeatPeriod);

    // The envelope sender is filtered here; the header From address is filtered in WriteFromLine
    // only when it differs.
    if (CheckSender(m_Mail.GetSender()) == CheckResult::kDrop) {
        return Drop();
    }
    switch (WriteFromLine()) {
        case LineResult::kDropped:
            return Drop();
        case LineResult::kFailed:
            return Abandon("cannot write the text-message file", true);
        case LineResult::kWritten:
            break;
    }
    // Filters and the text see the subject as its writer meant it, not its encoded words.
    const std::string subject = mail_text::DecodeHeaderText(m_Parser.GetHeader("SUBJECT"));
    if (!subject.empty()) {
        if (CheckSubject(subject) == CheckResult::kDrop) {
            return Drop();
        }
        // The subject becomes "SUB:" plus the decoded text plus CRLF. For "Subject: Hi" the line
        // is "SUB:Hi\r\n".
        if (!m_Message.WriteMessageContentChunk("SUB:" + subject + "\r\n")) {
            return Abandon("cannot write the text-message file", true);
        }
    }
    return Finish();
}

// On the first pass, each recipient whose domain after '@' is accepted gives a number: the trimmed
// local part, cut to its last kNumberChars characters. IsSmsEnabled sorts each number: -1 goes to
// disabled, 0 to unregistered, and any other result becomes a destination with a queued row. The
// result is stored in the record. A later pass replays it instead, so no rows are logged twice.
void MailConversion::TakeRecipients(const std::vector<std::string>& recipients, std::string& disabled,
                                    std::string& unregistered) {
    if (m_Record.RecipientsTaken) {
        // Their rows exist: the numbers of the earlier pass stand, whatever the subscriber table says now.
        for (const std::string& number : m_Record.Destinations) {
            m_Message.AddDestinationPhone(number);
            m_Destinations.push_back(number);
        }
        disabled = m_Record.Disabled;
        unregistered = m_Record.Unregistered;
        return;
    }
    const int most = m_Mail.GetMaxRecipients();
    for (const std::string& recipient : recipients) {
        const std::size_t at = recipient.find('@');
        // An address without '@' or with an unaccepted domain is skipped without any notification.
        if (at == std::string::npos || !m_Settings.AcceptsDomain(recipient.substr(at + 1))) {
            continue;
        }
        std::string number = mail_text::Trim(recipient.substr(0, at));
        if (number.size() > kNumberChars) {
            number = number.substr(number.size() - kNumberChars);
        }
        switch (CSubscriberCheck::IsSmsEnabled(m_Database.Connection(), number, 0)) {
            case -1:
                disabled += number + " ";
                break;
            case 0:
                unregistered += number + " ";
                break;
            default:
                m_Message.AddDestinationPhone(number);
                m_Destinations.push_back(number);
                LogNumber(number, kRequestStatusQueued);
                break;
        }
        // A maximum of zero or less means no limit. The check follows each recipient, so with a
        // maximum of 2, recipients after the second destination are never looked up.
        if (most > 0 && static_cast<int>(m_Destinations.size()) == most) {
            break;
        }
    }
    m_Record.Destinations = m_Destinations;
    m_Record.Disabled = disabled;
    m_Record.Unregistered = unregistered;
    m_Record.RecipientsTaken = true;
}

// The order is: whole address blocked, then the repeat count (which also tells the sender, naming
// the first destination), then local part or domain blocked. Steps has returned before here if
// there are no destinations.
MailConversion::CheckResult MailConversion::CheckSender(const std::string& address) {
    if (m_Settings.Blocking && IsBlocked(address)) {
        return CheckResult::kDrop;
    }
    if (m_Settings.ContentFiltering && Repeated(address)) {
        Notify(CErrorMessage::kMailFiltered, m_Destinations.front(), false);
        return CheckResult::kDrop;
    }
    const std::size_t at = address.find('@');
    if (at != std::string::npos && m_Settings.Blocking &&
        (IsBlocked(address.substr(0, at)) || IsBlocked(address.substr(at + 1)))) {
        return CheckResult::kDrop;
    }
    return CheckResult::kPass;
}

MailConversion::CheckResult MailConversion::CheckSubject(const std::string& subject) {
    if (m_Settings.Blocking && IsBlocked(subject)) {
        return CheckResult::kDrop;
    }
    if (m_Settings.ContentFiltering && Repeated(subject)) {
        Notify(CErrorMessage::kMailFiltered, m_Destinations.front(), false);
        return CheckResult::kDrop;
    }
    return CheckResult::kPass;
}

// The first chunk also writes the text-message header.
MailConversion::LineResult MailConversion::WriteFromLine() {
    const std::string from = m_Parser.GetHeader("FROM");
    std::string line;
    if (from.empty()) {
        line = "FRM:" + m_Mail.GetSender() + "\n";
    } else {
        const std::string value = mail_text::Trim(from);
        const std::size_t open = value.find('<');
        const std::size_t close = value.find('>');
        std::string address;
        std::string name = value;
        if (open == std::string::npos) {
            address = value;
        } else {
            if (close != std::string::npos && close > open) {
                address = value.substr(open + 1, close - open - 1);
            }
            name = value.substr(0, open);
            if (!name.empty() && name.front() == '"') {
                name.erase(0, 1);
            }
            if (!name.empty() && name.back() == '"') {
                name.pop_back();
            }
        }
        // The header address is filtered only when it differs, ignoring case, from the envelope
        // sender already checked in Steps.
        if (!SameNoCase(address, m_Mail.GetSender()) && CheckSender(address) == CheckResult::kDrop) {
            return LineResult::kDropped;
        }
        line = "FRM:" + mail_text::DecodeHeaderText(name) + "\n";
    }
    return m_Message.WriteMessageContentChunk(line) ? LineResult::kWritten : LineResult::kFailed;
}

// On success, the text-message file is synced, one event is posted per number, the sender is told
// with the first number, and then the mail is deleted. If ExtractText fails because writing
// failed, the mail is kept. Otherwise the mail had no text part: rows become no-text, the sender
// gets kTextError with the number list, and both files go.
MailConversionResult MailConversion::Finish() {
    const std::string sender = ShownSender();
    if (m_Parser.ExtractText(m_Mail, m_Message)) {
        // On disk, name and all, before the mail goes: a power cut must not keep the delete and lose
        // the text.
        if (!m_Message.SyncMessage()) {
            return Abandon("cannot write the text-message file", true);
        }
        for (const std::string& number : m_Destinations) {
            PostMailEvent(kActionMailQueuedForSMS, Format("From: %s To: %s", sender.c_str(), number.c_str()));
        }
        Notify(CErrorMessage::kSuccess, m_Destinations.front(), false);
        m_Mail.RemoveMailFile();
        return MailConversionResult::kConverted;
    }
    if (m_Parser.WriteFailed()) {
        return Abandon("cannot write the text-message file", true);
    }
    std::string list;
    for (const std::string& number : m_Destinations) {
        UpdateNumber(number, kRequestStatusNoText);
        list += number + " ";
    }
    Notify(CErrorMessage::kTextError, list, true);
    PostMailEvent(kActionErroneousMailReceived,
                  Format("No Text Portion. From: %s To: %s", sender.c_str(), list.c_str()));
    m_Message.RemoveMessage();
    m_Mail.RemoveMailFile();
    return MailConversionResult::kNoText;
}

MailConversionResult MailConversion::Drop() {
    // The numbers were logged as queued; the log must say they were not.
    for (const std::string& number : m_Destinations) {
        UpdateNumber(number, kRequestStatusFiltered);
    }
    m_Message.RemoveMessage();
    m_Mail.RemoveMailFile();
    return MailConversionResult::kDropped;
}

// On a retried pass, the earlier request id is reused and only logged. On a first pass, the
// request row is generated under the mutex. The record is marked as logged even when GenerateLog
// fails; its id is then empty and the number rows are skipped.
void MailConversion::LogRequest() {
    if (m_Record.RequestLogged) {
        m_strRequestId = m_Record.RequestId;
        Log(Format("\n Mail from %s taken again after %d failed passes, request %s", ShownSender().c_str(),
                   m_Record.Passes, m_strRequestId.c_str()));
        return;
    }
    m_Logger.SetSource(m_Mail.GetSender());
    m_Logger.SetMessageLength(m_Mail.GetBodyLength());
    m_Logger.SetRequestType(kMailRequestType);
    std::lock_guard<std::recursive_mutex> guard(m_Database.Mutex());
    if (!m_Logger.GenerateLog()) {
        Log("\n No request log for the mail from " + ShownSender());
    }
    m_strRequestId = m_Logger.GetRequestId();
    m_Record.RequestId = m_strRequestId;
    m_Record.RequestLogged = true;
}

void MailConversion::LogNumber(const std::string& number, int status) {
    if (m_strRequestId.empty()) {
        return;  // no request row: numbers must not be logged under an id that is not ours
    }
    std::lock_guard<std::recursive_mutex> guard(m_Database.Mutex());
    m_Logger.GenerateMobileLog(number, status);
}

void MailConversion::UpdateNumber(const std::string& number, int status) {
    if (m_strRequestId.empty()) {
        return;
    }
    m_Logger.UpdateError(kMailRequestType, OleDateTime::Now(), m_strRequestId, number, status, 0);
}

bool MailConversion::IsBlocked(const std::string& text) {
    std::lock_guard<std::recursive_mutex> guard(m_Database.Mutex());
    return m_Filter.IsBlocked(text, kBlockedContent);
}

// A text counted and let pass by an earlier pass skips the frequency check. Only texts that pass
// are recorded, since a repeat drops the mail anyway.
bool MailConversion::Repeated(const std::string& text) {
    if (m_Record.HasCounted(text)) {
        return false;  // counted and let pass by an earlier pass over this mail: not a repeat of itself
    }
    std::lock_guard<std::recursive_mutex> guard(m_Database.Mutex());
    const bool repeated = !m_Filter.CheckFrequency(text, false);
    if (!repeated) {
        m_Record.Counted.push_back(text);
    }
    return repeated;
}

// The code is recorded only when the notification was written, so a failed one is tried again on
// the next pass.
void MailConversion::NotifyOnce(int code, const std::string& extra) {
    if (!m_Record.HasNotified(code) && Notify(code, extra, true)) {
        m_Record.Notified.push_back(code);
    }
}

// Returns whether the notification file was written. With no extra value, no extra info is set. A
// failed write is logged, and when severe is set it also posts the severe condition.
bool MailConversion::Notify(int code, const std::optional<std::string>& extra, bool severe) {
    CErrorMessage notification(m_pLog);
    bool written = notification.CreateMessageFile(CErrorMessage::ErrorSpoolFolder());
    if (written) {
        notification.SetNotifyType(0);
        notification.SetErrorCode(code);
        notification.SetErrorSeverity(0);
        notification.SetTime(OleDateTime::Now());
        notification.SetNotifyAddress(m_Mail.GetSender());
        if (extra) {
            notification.SetExtraInfo(*extra);
        }
        written = notification.WriteContent();
    }
    if (!written) {
        Log(Format("\n Cannot write notification %d for %s", code, ShownSender().c_str()));
        if (severe) {
            PostSevereError();
        }
    }
    return written;
}

// The sender as shown in logs, events and notices, quoted by QuotePeerText to at most
// kSenderQuoteBytes.
std::string MailConversion::ShownSender() const {
    return QuotePeerText(m_Mail.GetSender(), kSenderQuoteBytes);
}

void MailConversion::PostMailEvent(int action, const std::string& text) {
    PostEventNotice(action, text, LOG_MAIL);
}

// Posts at most once across the passes that share a record; after that, passes only log.
void MailConversion::PostSevereError() {
    if (m_bSevereReported) {
        Log("\n Still unable to write for the mail from " + ShownSender() + " (reported before)");
        return;
    }
    PostEventNotice(kActionSevereErrorCondition, kSevereErrorText, LOG_MAIL);
    m_Record.SevereErrorPosted = true;
}

// The end of a message on a sending thread: what is reported for each number, the database rows of a
// sent message, and where the file goes (deleted, moved to "Failed", or put back into the spool folder).
#include <algorithm>
#include <vector>

#include "common/email_logger.h"
#include "common/error_message.h"
#include "common/event_notice.h"
#include "common/html_text.h"
#include "common/message.h"
#include "common/peer_quote.h"
#include "common/vantrell_settings.h"
#include "platform/format.h"
#include "platform/spool_file_ops.h"
#include "platform/system_error.h"
#include "textsender/engine/feeder_thread.h"
#include "textsender/engine/send_job.h"

using namespace send_job;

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
        const std::size_t index = static_cast<std::size_t>(&destination - m_Numbers.data());
        const std::string detail = destination.tried ? "<br>Tried; the send failed." + TriedDetail(index)
                                                     : UntriedDetail(destination);
        Notify(CErrorMessage::kSMSCError, "<br>Fail to send SMS", number, detail);
        destination.reported = true;
    }
}

namespace {

// A number as a notification shows it: control bytes written out, then escaped for the HTML.
std::string ShownNumber(const std::string& number) {
    return HtmlEscape(Printable(Trim(number)), HtmlApostrophe::kKept);
}

}  // namespace

std::string CFeederThread::SendJob::TriedDetail(std::size_t index) const {
    // A long list is cut: each number left untried has a notification of its own.
    constexpr std::size_t kNamedAtMost = 10;
    std::string named;
    std::size_t count = 0;
    for (const Destination& destination : m_Numbers) {
        if (destination.stopped_by != static_cast<int>(index) || destination.removed ||
            IsServed(destination)) {
            continue;
        }
        if (++count <= kNamedAtMost) {
            named += (count > 1 ? ", " : "") + ShownNumber(destination.number);
        }
    }
    if (count == 0) {
        return "";
    }
    if (count > kNamedAtMost) {
        named += Format(" and %zu more", count - kNamedAtMost);
    }
    return "<br>Not tried after it: " + named + ".";
}

std::string CFeederThread::SendJob::UntriedDetail(const Destination& destination) const {
    std::string cause;
    if (destination.stopped_by >= 0 && static_cast<std::size_t>(destination.stopped_by) < m_Numbers.size()) {
        const Destination& stopper = m_Numbers[static_cast<std::size_t>(destination.stopped_by)];
        const std::string shown = ShownNumber(stopper.number);
        if (!stopper.tried) {
            cause = "sending stopped at " + shown;
        } else if (IsConnectionLevel(stopper.error)) {
            cause = "sending to " + shown + " failed before it";
        } else {
            cause = "the channel refused " + shown + " before it";
        }
    }
    std::string what = "<br>Not tried";
    if (destination.parts == 1) {
        what = "<br>Sent part 1; the rest was not tried";
    } else if (destination.parts > 1) {
        what = Format("<br>Sent parts 1 to %d; the rest was not tried", destination.parts);
    }
    return what + (cause.empty() ? "" : ": " + cause) + ".";
}

void CFeederThread::SendJob::ReportUnreadable() {
    const std::string taken = m_strPath;
    const bool moved = MoveFileFromTo(m_strPath, m_strRoot + "/" + kFailedFolder);
    ReportFileSetAside(moved ? "Message file cannot be read; it went to Failed as " + m_strPath
                             : "Message file cannot be read, nor moved to Failed: " + taken);
}

void CFeederThread::SendJob::SetAsideUnopenable(int error) {
    // Never readable here, so never sent: left in its folder it would be offered again on every pass
    // and hold up every folder below. Its lock cannot be taken without opening it; a writer still at
    // work keeps its file open and finishes it in Failed.
    const auto slash = m_strPath.rfind('/');
    const std::string moved = MoveUnderFreeName(
        m_strRoot + "/" + kFailedFolder, slash == std::string::npos ? m_strPath : m_strPath.substr(slash + 1),
        [this](const std::string& target) {
            int move_error = 0;
            return MoveNoReplace(m_strPath, target, &move_error) ? 0 : (move_error != 0 ? move_error : -1);
        });
    const std::string reason = "Message file cannot be opened (" + SystemErrorText(error) + ")";
    if (moved.empty()) {
        // Nothing leaves a folder this user cannot write to; the log says so on every pass.
        Log("\n " + reason + ", nor moved to Failed: " + m_strPath);
        return;
    }
    ReportFileSetAside(reason + "; it went to Failed as " + moved);
}

void CFeederThread::SendJob::ReportFileSetAside(const std::string& text) {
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
            Notify(CErrorMessage::kSMSCLoginError, "<br>Reason: Invalid UserId/Password.", number,
                   TriedDetail(index));
            destination.reported = true;
            return;
        case CMessageFeeder::ERROR_TEXTREFUSED: {
            const std::string reason = Feeder() != nullptr ? Feeder()->GetErrorText() : std::string();
            Error("Message text refused by the channel: " + reason);
            Notify(CErrorMessage::kSMSCError,
                   "<br>Reason: Message text refused by the channel: " + reason + ".", number,
                   TriedDetail(index));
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
    const std::string detail = TriedDetail(index);
    switch (code) {
        case CMessageFeeder::ERROR_MODEMERROR:
            Error("Failed to send");
            Notify(CErrorMessage::kSendFailed, "<br>Reason: Failed to Send SMS.", number, detail);
            break;
        case CMessageFeeder::ERROR_NETWORKFAILED:
            Error("Network Antenna Failed.");
            Notify(CErrorMessage::kSendFailed, "<br>Reason: No Network or network antenna failed. ", number,
                   detail);
            break;
        case CMessageFeeder::ERROR_SIMFAILED:
            Error("SIM Failed.");
            Notify(CErrorMessage::kSendFailed, "<br>Reason: SIM failed. ", number, detail);
            break;
        case CMessageFeeder::ERROR_REFUSED: {
            // The peer's own words say why; they are outside text, shown as one bounded line.
            const std::string words =
                QuotePeer(EscapeControlBytes(Feeder() != nullptr ? Feeder()->GetErrorText() : std::string()));
            Error("Fail to send SMS: " + words);
            Notify(CErrorMessage::kSMSCError,
                   "<br>Fail to send SMS<br>Reason: " + HtmlEscape(words, HtmlApostrophe::kKept) + ".",
                   number, detail);
            break;
        }
        default:
            Error("Fail to send SMS");
            Notify(CErrorMessage::kSMSCError, "<br>Fail to send SMS", number,
                   (destination.tried && !IsConnectionLevel(code) ? "<br>Refused by the channel." : "") +
                       detail);
            break;
    }
}

void CFeederThread::SendJob::Notify(int code, const std::string& reason, const std::string& number,
                                    const std::string& detail) {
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
                        "<br>Phone: " + HtmlEscape(number, HtmlApostrophe::kKept) + detail);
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
        m_Thread.InsertSentMessage(row, kDatabaseTries);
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
            return (!m_HeldRow || m_Thread.InsertSentMessage(*m_HeldRow, 1)) &&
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
                               number.c_str(), Printable(destination.reference).c_str()),
                        LOG_SMS);
        served.push_back(destination.number);
    }
    WriteRows(served);
    ReportCutShort();
    if (m_nLastError == CMessageFeeder::ERROR_STOPPED ||
        (Stopping() && m_nLastError == CMessageFeeder::ERROR_CONNECTIONLOST)) {
        // Cut short by the stop: what is left goes out after the next start.
        Log("\n Spooler stopping: the rest of " + m_strPath + " goes back to the spool folder");
        Settle(m_strRoot);
        return;
    }
    if (IsConnectionLevel(m_nLastError)) {
        if (m_nLastError == CMessageFeeder::ERROR_HTTPSENDGETREQFAILED) {
            ReportOutage();  // before the reconnect, which forgets what failed
        }
        Reconnect();
        if (m_nLastError == CMessageFeeder::ERROR_HTTPSENDGETREQFAILED) {
            Log("errorcode == CMessageFeeder::ERROR_HTTPSENDGETREQFAILED, so it goes to cleanup");
            Settle(m_strRoot);
            m_bPeerAway = true;
            return;
        }
        if (m_nLastError == CMessageFeeder::ERROR_CONNECTIONLOST && Feeder() == nullptr) {
            // The peer cannot be reached: the message is not at fault, it waits for the channel.
            Log("\n Peer not reachable: " + m_strPath + " goes back to the spool folder");
            Settle(m_strRoot);
            m_bPeerAway = true;
            return;
        }
    }
    ReportLeftForFailed();
    Settle(m_strRoot + "/" + kFailedFolder);
}

void CFeederThread::SendJob::ReportCutShort() {
    if (!m_pParts || !m_pParts->CutShort()) {
        return;
    }
    constexpr std::size_t kNamedAtMost = 10;
    std::string numbers;
    std::size_t count = 0;
    for (const Destination& destination : m_Numbers) {
        if (IsServed(destination) && ++count <= kNamedAtMost) {
            numbers += (count > 1 ? ", " : "") + Printable(Trim(destination.number));
        }
    }
    if (count == 0) {
        return;  // nobody got the first parts either: each number has its own report
    }
    if (count > kNamedAtMost) {
        numbers += Format(" and %zu more", count - kNamedAtMost);
    }
    const int limit = m_Thread.m_pContext->SMSLimit;
    const std::string what =
        Format("%d of %d parts sent, as System\\SMSLimit is %u%s; the rest was not sent", m_nSentParts,
               m_pParts->PartCount(), static_cast<unsigned>(limit), limit <= 0 ? " (counts as 1)" : "");
    const std::string text =
        Format("Message cut short: Size: %ld Mobile: %s: ", static_cast<long>(m_strContent.size()),
               numbers.c_str()) +
        what;
    Log("\n " + text + " (" + m_strPath + ")");
    Error(text);
    Notify(CErrorMessage::kSMSCError,
           "<br>Reason: Message cut short: " + HtmlEscape(what, HtmlApostrophe::kKept) +
               ". Raise SMSLimit to send such a text whole.",
           numbers);
}

void CFeederThread::SendJob::ReportOutage() {
    const CMessageFeeder* feeder = Feeder();
    if (feeder == nullptr || feeder->GetFailureReason().empty()) {
        // The channel did not say what failed (a gateway's passing refusal): the file simply waits.
        Log("\n The request did not go out; " + m_strPath + " waits in the spool");
        return;
    }
    // A web portal leaves this code when it refused the log-on; the others when no gateway was reached.
    m_Thread.ReportOpenFailure(*feeder, true);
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
        // On disk, name and all, before the file they came from goes.
        if (!rest.WriteMessageContentChunk(m_strContent) || !rest.SyncMessage()) {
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

// The send path of a sending thread: a message file taken, cut into parts and sent to each number.
#include <algorithm>
#include <cerrno>
#include <exception>
#include <vector>

#include "common/channel/protocol_table.h"
#include "common/event_notice.h"
#include "common/message.h"
#include "common/message_spooler.h"
#include "common/vantrell_settings.h"
#include "platform/format.h"
#include "platform/timing_profile.h"
#include "textsender/engine/feeder_thread.h"
#include "textsender/engine/message_parts.h"
#include "textsender/engine/send_job.h"

using namespace send_job;

void CFeederThread::OnSendMessage(const std::string& posted_path) {
    Log("Enter OnSendMessage");
    bool peer_away = false;
    try {
        SendJob job(*this, posted_path);
        job.Run();
        peer_away = job.PeerAway();
    } catch (const std::exception& error) {
        // Nothing may block a sending thread: the log and an error notice say what happened.
        Log(std::string("Exception In OnSendMessage: ") + error.what());
        PostEventNotice(kActionErrorSendingSMSMessage, "Exception In OnSendMessage", LOG_ERROR);
    } catch (...) {
        Log("Exception In OnSendMessage");
        PostEventNotice(kActionErrorSendingSMSMessage, "Exception In OnSendMessage", LOG_ERROR);
    }
    if (peer_away) {
        WaitBeforeTheNextTry();
    }
    FinishHandOver();
}

void CFeederThread::WaitBeforeTheNextTry() {
    // The spooler hands files over one after another without a pause, whatever folder they wait in.
    // Waiting here, before the semaphore unit goes back, keeps it from handing this thread another
    // file meanwhile: each thread tries its peer about once a second until it is back. A stop ends
    // the wait.
    ActiveClock().WaitFor(Timing(CMessageSpooler::kBetweenFiles), *m_pContext->Stopping);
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
            destination.tried = false;
            destination.error = -1;
            destination.stopped_by = -1;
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
        const int open_error = m_pMessage->OpenError();
        m_pMessage.reset();
        if (!m_strRoot.empty() && (open_error == EACCES || open_error == EPERM)) {
            SetAsideUnopenable(open_error);
            return false;
        }
        Log("***** Fail to move File *****, so it goes to cleanup " + m_strPath);
        return false;
    }
    m_strPath = m_pMessage->GetFilePath();
    if (!Feeder() && !m_Thread.CreateFeeder()) {
        // Back through the arrival place: it will be offered again once a channel is there. A channel
        // that opens now sends the file at once, so the peer's return costs it no place in the queue.
        if (!m_pMessage->MoveMessage(m_strRoot)) {
            Log("\n Could not put back " + m_strPath);
        }
        m_pMessage.reset();
        m_bPeerAway = !Stopping();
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
        destination.tried = known_mode;
        destination.error = m_nLastError;
        LeaveRestOfPart(j + 1, j);  // first, so the failure's report can name them
        ReportFailure(j, m_nLastError);
        return;  // a failed send ends the part
    }
}

void CFeederThread::SendJob::LeaveRestOfPart(std::size_t from, std::size_t stopped_by) {
    // Not tried in this part, so not served by this message: kept for Failed, never sent later parts
    // alone.
    for (std::size_t k = from; k < m_Numbers.size(); ++k) {
        if (IsPending(m_Numbers[k])) {
            m_Numbers[k].failed = true;
            m_Numbers[k].stopped_by = static_cast<int>(stopped_by);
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
    // Every send takes the message reference a channel returns (a modem's "+CMGS: n", an SMPP centre's
    // message_id), so the "SMS Message Sent" notice and the tblSMSSent row can name it, whatever the mode.
    std::string reference;
    const char* which = "**1 Exception Sending Message";
    try {
        switch (m_nSendMode) {
            case 0:
                if (feeder->SendMessage(number, part, m_nReport, carry, &reference)) {
                    KeepReference(destination, reference);
                    HoldSentRow(number, part, reference.empty() ? nullptr : &reference);
                    return true;
                }
                return false;
            case 1:
                which = "**2 Exception Sending Message";
                if (feeder->SendFlashMessage(number, part, 0, &reference)) {
                    KeepReference(destination, reference);
                    HoldSentRow(number, part, reference.empty() ? nullptr : &reference);
                    return true;
                }
                return false;
            case 3: {
                which = "**3 Exception Sending Message";
                bool sent = false;
                if (m_bUnicode) {
                    Log(Format("Sending Unicode Message : %s\n", number.c_str()));
                    std::u16string wide = WideText(part);
                    if (wide.size() > 455) {
                        wide.resize(455);
                    }
                    sent = feeder->SendUnicodeMessage(number, wide, m_nReport, &reference);
                } else if (m_bFlash) {
                    Log(Format("Sending Message : %s\n", number.c_str()));
                    if (feeder->SendFlashMessage(number, part, 0, &reference)) {
                        KeepReference(destination, reference);
                        HoldSentRow(number, part, reference.empty() ? nullptr : &reference);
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
                    KeepReference(destination, reference);
                    HoldSentRow(number, part, &reference);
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

void CFeederThread::SendJob::KeepReference(Destination& destination, std::string& reference) {
    if (reference.size() > CMessageFeeder::kMaxReferenceChars) {
        reference.resize(CMessageFeeder::kMaxReferenceChars);
    }
    // A message in parts is named by the reference of its last part that had one.
    if (!reference.empty()) {
        destination.reference = reference;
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
    // The member whose refusal stopped the group; without one the group failed as a whole.
    const auto refused = std::find(outcomes.begin(), outcomes.end(), CMessageFeeder::GroupOutcome::kRefused);
    const std::size_t stopped_by = refused != outcomes.end()
                                       ? members[static_cast<std::size_t>(refused - outcomes.begin())]
                                       : members[0];
    for (std::size_t i = 0; i < members.size(); ++i) {
        Destination& destination = m_Numbers[members[i]];
        if (outcomes[i] == CMessageFeeder::GroupOutcome::kServed) {
            continue;
        }
        destination.failed = true;
        if (outcomes[i] == CMessageFeeder::GroupOutcome::kRefused ||
            (refused == outcomes.end() && feeder != nullptr)) {
            destination.tried = true;
            destination.error = m_nLastError;
        } else if (refused != outcomes.end()) {
            destination.stopped_by = static_cast<int>(stopped_by);
        }
    }
    if (connection || (Feeder() != nullptr && m_nLastError == CMessageFeeder::ERROR_INVALIDLOGIN)) {
        LeaveRestOfPart(next, stopped_by);
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!connection && outcomes[i] == CMessageFeeder::GroupOutcome::kRefused) {
            ReportFailure(members[i], m_nLastError);
        }
        // A number the channel did not try stays for Failed and is reported there.
    }
    if (connection || (Feeder() != nullptr && m_nLastError == CMessageFeeder::ERROR_INVALIDLOGIN)) {
        return;  // the part ends: the next group would fare no better
    }
    Pause();
    j = next;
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

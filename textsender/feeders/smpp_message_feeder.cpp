/*
 * Drives one SMPP transmitter session over the socket base. Connect resets the sequence number,
 * Login sends bind_transmitter, SendMessage sends one submit_sm, SendAlive an enquire_link and
 * Logout an unbind, each through Exchange. Exchange first settles whatever the centre sent
 * unasked, then sends its PDU and reads whole PDUs (framed by ResponseLength, taken by ReadPdu)
 * until the answer carrying the current sequence number comes, answering the centre's requests on
 * the way. The sequence number advances only on a matched answer. Each failure leaves its reason
 * in m_strFault for Login to report, and anything out of step goes through GiveUp, which closes
 * the connection.
 */
#include "textsender/feeders/smpp_message_feeder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "common/channel/smpp_status.h"
#include "platform/timing_profile.h"
#include "platform/wake_event.h"

namespace {

using smpp::HexWord;

// A wait as the operator reads it: "60 s", or "60 ms" when shortened below a second.
std::string Span(Milliseconds span) {
    // Only whole seconds read as seconds: 60000 gives "60 s" and 3000 gives "3 s", while 1500 and
    // 500 stay "1500 ms" and "500 ms".
    if (span.count() >= 1000 && span.count() % 1000 == 0) {
        return std::to_string(span.count() / 1000) + " s";
    }
    return std::to_string(span.count()) + " ms";
}

}  // namespace

CSMPPMessageFeeder::CSMPPMessageFeeder(CDebugLog* log)
    : CSocketMessageFeeder(log, LineExchange::AnswerEnd::kOwnRule), m_Params(log) {}

bool CSMPPMessageFeeder::Connect() {
    const bool connected = CSocketMessageFeeder::Connect();
    if (connected) {
        // Each new connection is a new session, so the bind goes out with sequence number 1
        // whatever the previous session reached.
        m_nSequence = 1;
        Log("\n CSMPPMessageFeeder::Connect() Return TRUE");
    } else {
        Log("\n CSMPPMessageFeeder::Connect() Return FALSE");
    }
    return connected;
}

std::size_t CSMPPMessageFeeder::ResponseLength(std::string_view received) const {
    std::size_t length = 0;
    // FramePdu checks the command_length at the front against kExchangeSize and sets `length` only
    // when a whole PDU is there.
    switch (smpp::FramePdu(received, kExchangeSize, length)) {
        case smpp::Framing::kComplete:
            return length;
        case smpp::Framing::kMalformed:
            // Framing is lost: all of it goes to ReadPdu, which gives the connection up.
            return received.size();
        // While incomplete, 0 says no PDU can be taken yet.
        case smpp::Framing::kIncomplete:
            break;
    }
    return 0;
}

bool CSMPPMessageFeeder::ReadPdu(std::string& pdu, std::optional<Milliseconds> limit) {
    if (!GetResponse(false, limit)) {
        return false;
    }
    std::size_t length = 0;
    // Framing is checked again on what was taken, because a malformed length hands over all
    // received bytes rather than one PDU.
    if (smpp::FramePdu(m_strResponse, kExchangeSize, length) != smpp::Framing::kComplete) {
        // The sequence number sits at offset 12 inside the 16-byte header, so it can only be read
        // once a whole header is there. The nack gets a one-second limit and its result is
        // ignored, as the connection is given up next.
        if (m_strResponse.size() >= smpp::kHeaderSize) {
            // Tell the centre why before giving the connection up.
            const std::uint32_t sequence = smpp::ReadUint32(m_strResponse, 12);
            (void)m_Socket.SendAll(smpp::HeaderOnly(smpp::kGenericNack, smpp::kStatusInvalidLength, sequence),
                                   Milliseconds(1000));
        }
        GiveUp("PDU with command_length " + std::to_string(smpp::ReadUint32(m_strResponse, 0)) +
                   " cannot be framed",
               "an answer that does not fit: " + smpp::DescribeUnframable(m_strResponse));
        return false;
    }
    pdu = m_strResponse;
    return true;
}

bool CSMPPMessageFeeder::AnswerRequest(const smpp::Header& header, Milliseconds wait) {
    // The enquire_link answer echoes the centre's own sequence number, which is how the centre
    // matches it.
    if (header.id == smpp::kEnquireLink) {
        Log("\n In commandId == 0x00000015 ");
        return SendCommand(smpp::HeaderOnly(smpp::kEnquireLinkResp, smpp::kStatusOk, header.sequence), wait);
    }
    Log("\n SMPP channel: request " + HexWord(header.id) + " of the centre answered with generic_nack");
    return SendCommand(smpp::HeaderOnly(smpp::kGenericNack, smpp::kStatusInvalidCommand, header.sequence),
                       wait);
}

void CSMPPMessageFeeder::GiveUp(const std::string& why, const std::string& reason) {
    // The operator's wording `reason` is kept apart from the log text `why`, so Login can hand it
    // on through SetFailureReason.
    Abandon(why);
    m_strFault = reason;
}

std::string CSMPPMessageFeeder::LostReason(Milliseconds wait) const {
    // At a stop the empty reason keeps Login from reporting the stop as a fault of the centre.
    if (m_Socket.WasStopped()) {
        return "";  // a stop is no fault of the centre's
    }
    // ETIMEDOUT means the socket wait ran out; the reason names the wait given, e.g. "no answer
    // within 60 s".
    if (m_Socket.LastError() == ETIMEDOUT) {
        return "no answer within " + Span(wait);
    }
    return "the connection ended: " + m_Socket.LastReason();
}

bool CSMPPMessageFeeder::SettleWaiting(Milliseconds wait) {
    // False from TakeWaitingBytes means the connection failed while collecting what was waiting.
    if (!TakeWaitingBytes()) {
        m_strFault = LostReason(wait);
        return false;
    }
    // Every earlier exchange ended on its own answer, so an unasked response answers nothing of
    // ours and ends the connection. Requests are answered in turn until nothing is left.
    while (!Waiting().empty()) {
        std::string pdu;
        if (!ReadPdu(pdu, wait)) {
            // ReadPdu may already have set the fault through GiveUp for an unframable PDU; only a
            // plain socket failure gets LostReason.
            if (m_strFault.empty()) {
                m_strFault = LostReason(wait);
            }
            return false;
        }
        const smpp::Header header = smpp::ReadHeader(pdu);
        if ((header.id & smpp::kResponseBit) != 0) {
            GiveUp("answer out of step: " + HexWord(header.id) + " before a request was sent",
                   "an answer that does not fit: command " + HexWord(header.id) +
                       " came before a request was sent");
            return false;
        }
        if (!AnswerRequest(header, wait)) {
            return false;
        }
    }
    return true;
}

bool CSMPPMessageFeeder::Exchange(const std::string& pdu, std::uint32_t answer_id, smpp::Header& header,
                                  std::string& answer, Milliseconds wait, bool hands_over) {
    // Cleared first, so a reason left by an earlier exchange is never reported for this one.
    m_strFault.clear();
    if (!SettleWaiting(wait)) {
        return false;
    }
    // The PDU was built with m_nSequence, and the answer is matched against that same value below.
    if (!SendCommand(pdu, wait)) {
        m_strFault = LostReason(wait);
        return false;
    }
    // A submit_sm is the message: a stop from here on still lets its answer come within the grace.
    std::optional<AnswerGrace> grace;
    // The grace lives until Exchange returns, so it covers every read of the loop below.
    if (hands_over) {
        grace.emplace(*this);
    }
    // The centre's requests are answered for as long as the answer may take, however many come: giving
    // up early would send the message again although the centre may have taken it.
    const TimePoint deadline = ActiveClock().Now() + wait;
    // `requests` counts the centre's requests answered so far. The first read always happens, and
    // while no request has come, a time-out is ReadPdu's own failure, which LostReason words as no
    // answer within the wait.
    for (int requests = 0;; ++requests) {
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - ActiveClock().Now());
        // Once a request has been answered and the deadline has passed, the failure is named by
        // the flood itself, e.g. "the centre sent 3 requests and no answer within 60 s".
        if (requests > 0 && left.count() <= 0) {
            const std::string what =
                "the centre sent " + std::to_string(requests) + " requests and no answer";
            GiveUp(what + " within the wait", what + " within " + Span(wait));
            return false;
        }
        // At least 1 ms, so a deadline that has just passed still gives the read a limit above
        // zero.
        if (!ReadPdu(answer, std::max(left, Milliseconds(1)))) {
            Log("\n GetResponse Returns False !! ");
            if (m_strFault.empty()) {
                m_strFault = LostReason(wait);
            }
            return false;
        }
        header = smpp::ReadHeader(answer);
        // With no response bit, this is a request of the centre; it is answered within what is
        // left of the wait, then reading goes on.
        if ((header.id & smpp::kResponseBit) == 0) {
            if (!AnswerRequest(header, std::max(left, Milliseconds(1)))) {
                m_strFault = LostReason(wait);
                return false;
            }
            continue;
        }
        // A generic_nack with our sequence number also ends the wait, and callers tell it apart by
        // header.id. The sequence number advances only here: bind 1, then the first submit 2.
        if ((header.id == answer_id || header.id == smpp::kGenericNack) && header.sequence == m_nSequence) {
            ++m_nSequence;
            return true;
        }
        // Any other response, or the right command with another sequence number, means the session
        // is out of step.
        const std::string what = HexWord(header.id) + " with sequence number " +
                                 std::to_string(header.sequence) + " while awaiting " + HexWord(answer_id) +
                                 " with " + std::to_string(m_nSequence);
        GiveUp("answer out of step: " + what, "an answer that does not fit: " + what);
        return false;
    }
}

bool CSMPPMessageFeeder::Login() {
    // Both are cleared, so an earlier failed log-on leaves nothing behind for this one.
    SetError(ERROR_NONE);
    SetFailureReason("");
    Log("\n *********** Login With SMSC ************* ");
    if (Bind()) {
        Log("\n ************* Login Returns TRUE!!! ************* ");
        return true;
    }
    // m_strFault comes from Bind or its Exchange. It is empty at a stop, so the failure reason
    // stays empty then too.
    SetFailureReason(m_strFault);
    Log("\n SMPP channel: could not log on at " + DescribeEndpoint() +
        (m_strFault.empty() ? std::string() : " (" + m_strFault + ")"));
    return false;
}

bool CSMPPMessageFeeder::Bind() {
    const ChannelSettings& settings = ActiveFeederSettings();
    m_strFault.clear();
    // The bind takes the current sequence number, which is 1 right after Connect.
    smpp::PduWriter writer(smpp::kBindTransmitter, 0, m_nSequence);
    // CString is false when the value cannot go in as a C-octet string, so a bad login value is
    // refused before anything is sent.
    if (!writer.CString(settings.UserId) || !writer.CString(settings.Password) ||
        !writer.CString(settings.Params)) {
        SetError(ERROR_INVALIDLOGIN);
        m_strFault = "the user id, password or system type holds a NUL byte";
        Log("\n Login refused: the user id, password or system type holds a NUL");
        Log("\n ************* Login With SMSC Returns False************* ");
        return false;
    }
    writer.Byte(m_Params.m_nInterfaceVersion);
    writer.Byte(m_Params.m_nAddrTON);
    writer.Byte(m_Params.m_nAddrNPI);
    writer.CString(m_Params.m_strAddressRange);
    smpp::Header header;
    std::string answer;
    if (!Exchange(writer.Finish(), smpp::kBindTransmitterResp, header, answer,
                  PeerAnswerTiming(kAnswerWait))) {
        Log("\n ************* Login With SMSC Returns False************* ");
        return false;
    }
    Log("\n GetResponse Return TRUE ");
    Log("\n resp status is " + std::to_string(header.status) + " ");
    // Exchange also returns true for a generic_nack, so the id is checked as well as the status.
    // BindRefusal words both cases for the operator.
    if (header.id != smpp::kBindTransmitterResp || header.status != smpp::kStatusOk) {
        Log("\n This Is Failing !! ");
        m_strFault = smpp::BindRefusal(header);
        return false;
    }
    return true;
}

bool CSMPPMessageFeeder::SendMessage(const std::string& number, const std::string& text, int report,
                                     int& /*carry*/, std::string* reference) {
    SetError(ERROR_NONE);
    // kMaxShortMessage bounds the text so that its length fits the single sm_length byte written
    // below.
    if (text.size() > smpp::kMaxShortMessage) {
        SetError(ERROR_TEXTREFUSED, "a text of " + std::to_string(text.size()) + " bytes does not fit the " +
                                        std::to_string(smpp::kMaxShortMessage) + " bytes of one submit_sm");
        Log("\n SMPP channel: text refused: " + m_strErrorText);
        return false;
    }
    // A NUL or an overlong number would shift every field after destination_addr, so both its
    // characters and its fit as a C-octet string are checked.
    if (!HasOnlyNumberCharacters(number) || !smpp::FitsCString(number, smpp::kAddressChars)) {
        SetError(ERROR_TEXTREFUSED, "the number does not fit destination_addr");
        Log("\n SMPP channel: number refused: it does not fit destination_addr");
        return false;
    }
    // The checks above come first, so a refused text or number reports ERROR_TEXTREFUSED even at a
    // stop.
    if (StopRequested()) {
        return false;  // nothing new goes out after a stop
    }
    smpp::PduWriter writer(smpp::kSubmitSm, 0, m_nSequence);
    writer.CString(m_Params.m_strServiceType);
    writer.Byte(m_Params.m_nSourceAddrTON);
    writer.Byte(m_Params.m_nSourceAddrNPI);
    writer.CString(m_Params.m_strSourceAddress);
    writer.Byte(m_Params.m_nDestAddrTON);
    writer.Byte(m_Params.m_nDestAddrNPI);
    writer.CString(number);
    writer.Byte(m_Params.m_nESMClass);
    writer.Byte(m_Params.m_nProtocolId);
    writer.Byte(m_Params.m_nPriority);
    writer.CString("");  // schedule_delivery_time
    writer.CString("");  // validity_period
    // registered_delivery is 1 for any nonzero report and 0 otherwise.
    writer.Byte(report != 0 ? 1 : 0);
    writer.Byte(0);  // replace_if_present_flag
    writer.Byte(m_Params.m_nDataCoding);
    writer.Byte(0);  // sm_default_msg_id
    // The cast cannot cut the length, since the check above keeps it within kMaxShortMessage.
    writer.Byte(static_cast<std::uint8_t>(text.size()));
    writer.Bytes(text);
    smpp::Header header;
    std::string answer;
    // The final `true` hands the message over, so the answer wait runs under the stop grace.
    if (!Exchange(writer.Finish(), smpp::kSubmitSmResp, header, answer, PeerAnswerTiming(kAnswerWait),
                  true)) {
        return false;
    }
    // A refusal or a generic_nack returns false with the error code still ERROR_NONE and
    // `reference` untouched.
    if (header.id != smpp::kSubmitSmResp || header.status != smpp::kStatusOk) {
        Log("\n SMPP channel: submit_sm answered with " + HexWord(header.id) + " status " +
            smpp::DescribeStatus(header.status));
        return false;
    }
    smpp::PduReader reader(answer);
    std::string message_id;
    // message_id is read as a C-octet string of at most kMessageIdChars, right after the header.
    if (!reader.CString(message_id, smpp::kMessageIdChars)) {
        // Accepted all the same: the centre has the message, only its id is unreadable.
        Log("\n SMPP channel: submit_sm_resp without a readable message_id");
        message_id.clear();
    }
    m_strLastMessageId = message_id;
    // The reference keeps only kMaxReferenceChars, so "0123456789abcdef" becomes "012345678",
    // while GetLastMessageId keeps the whole id.
    if (reference != nullptr) {
        *reference = message_id.substr(0, kMaxReferenceChars);
    }
    return true;
}

bool CSMPPMessageFeeder::FetchDeliveryStatus(DeliveryStatus& /*status*/) {
    // This channel fetches no delivery reports, so the result is always false.
    Log("\n CSMPPMessageFeeder::FetchDeliveryStatus()");
    return false;
}

bool CSMPPMessageFeeder::Logout() {
    smpp::Header header;
    std::string answer;
    // Stopping means a stop signal is given and already set.
    const bool stopping = m_pStop != nullptr && m_pStop->IsSet();
    if (!stopping) {
        return Exchange(smpp::HeaderOnly(smpp::kUnbind, 0, m_nSequence), smpp::kUnbindResp, header, answer,
                        PeerAnswerTiming(kAnswerWait));
    }
    // At a stop the centre is still told goodbye: the unbind goes out and its answer is awaited for a
    // short while of its own, in place of the stop signal, which would end the wait at once.
    m_Socket.SetStopSignal(nullptr);
    const bool unbound = Exchange(smpp::HeaderOnly(smpp::kUnbind, 0, m_nSequence), smpp::kUnbindResp, header,
                                  answer, Timing(kUnbindWaitAtStop));
    // The stop signal is put back right after the unbind, whatever its outcome, so later waits end
    // at the stop again.
    m_Socket.SetStopSignal(m_pStop);
    Log(unbound ? "\n SMPP channel: unbound at the stop"
                : "\n SMPP channel: no answer to the unbind at the stop");
    return unbound;
}

bool CSMPPMessageFeeder::SendAlive() {
    smpp::Header header;
    std::string answer;
    // enquire_link takes, and on its answer advances, the session's sequence number like any other
    // request of ours.
    const bool alive = Exchange(smpp::HeaderOnly(smpp::kEnquireLink, 0, m_nSequence), smpp::kEnquireLinkResp,
                                header, answer, PeerAnswerTiming(kAnswerWait));
    Log(alive ? "\n SendAlive Return True" : "\n SendAlive Return False");
    return alive;
}

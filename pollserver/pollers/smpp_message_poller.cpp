#include "pollserver/pollers/smpp_message_poller.h"

#include "pollserver/polling_flag.h"
#include "pollserver/receiver_settings.h"

namespace {

// Requests of the centre answered while one answer is awaited; past this the centre is out of step.
constexpr int kMaxRequestsPerExchange = 64;
// The system type the receiver binds with.
constexpr const char* kReceiverSystemType = "MSP";
// esm_class bit of a deliver_sm that carries no text for the system.
constexpr std::uint8_t kNoTextForUs = 0x10;

}  // namespace

CSMPPMessagePoller::CSMPPMessagePoller(CDebugLog* log)
    : CSocketMessagePoller(log, AnswerEnd::kReceiversOwnRule), m_Params(log) {}

std::size_t CSMPPMessagePoller::ResponseLength(std::string_view received) const {
    std::size_t length = 0;
    switch (smpp::FramePdu(received, kExchangeSize, length)) {
        case smpp::Framing::kComplete:
            return length;
        case smpp::Framing::kMalformed:
            // Its sequence number is needed for the generic_nack; what follows cannot be framed.
            return received.size() >= smpp::kHeaderSize ? received.size() : 0;
        case smpp::Framing::kIncomplete:
            break;
    }
    return 0;
}

bool CSMPPMessagePoller::Connect() {
    const bool connected = CSocketMessagePoller::Connect();
    if (connected) {
        m_nSequence = 1;
    }
    Log(connected ? "\n CSMPPMessagePoller::Connect() Return TRUE"
                  : "\n CSMPPMessagePoller::Connect() Return FALSE");
    return connected;
}

void CSMPPMessagePoller::Disconnect() {
    CSocketMessagePoller::Disconnect();
    // An answer for the held message can no longer reach the connection it came on.
    m_bHeldLive = false;
}

void CSMPPMessagePoller::Answer(const std::string& pdu) {
    if (!SendCommand(pdu)) {
        Log("\n SMPP receiver: answer " + smpp::HexWord(smpp::ReadUint32(pdu, 4)) + " not sent");
    }
}

bool CSMPPMessagePoller::Exchange(const std::string& pdu, std::uint32_t answer_id, smpp::Header& header) {
    if (!SendCommand(pdu)) {
        return false;
    }
    for (int requests = 0; requests <= kMaxRequestsPerExchange; ++requests) {
        if (!GetResponse()) {
            Log("\n GetResponse Returns False !! ");
            return false;
        }
        std::size_t length = 0;
        if (smpp::FramePdu(m_strResponse, kExchangeSize, length) != smpp::Framing::kComplete) {
            Answer(smpp::HeaderOnly(smpp::kGenericNack, smpp::kStatusInvalidLength,
                                    smpp::ReadUint32(m_strResponse, 12)));
            Log("\n SMPP receiver: PDU that cannot be framed; connection given up");
            return false;
        }
        header = smpp::ReadHeader(m_strResponse);
        if ((header.id == answer_id || header.id == smpp::kGenericNack) && header.sequence == m_nSequence) {
            ++m_nSequence;
            return true;
        }
        if (header.id == smpp::kEnquireLink) {
            Log("\n In commandId == 0x00000015 ");
            Answer(smpp::HeaderOnly(smpp::kEnquireLinkResp, smpp::kStatusOk, header.sequence));
        } else if (header.id == smpp::kDeliverSm) {
            // No message is taken while binding or unbinding: the centre keeps it and offers it again.
            Answer(smpp::DeliverSmResp(smpp::kStatusTemporaryFailure, header.sequence));
        } else if ((header.id & smpp::kResponseBit) == 0) {
            Answer(smpp::HeaderOnly(smpp::kGenericNack, smpp::kStatusInvalidCommand, header.sequence));
        } else {
            Log("\n SMPP receiver: answer out of step: " + smpp::HexWord(header.id) +
                " with sequence number " + std::to_string(header.sequence) + " while awaiting " +
                smpp::HexWord(answer_id));
            return false;
        }
    }
    Log("\n SMPP receiver: the centre sent requests without end instead of the answer");
    return false;
}

bool CSMPPMessagePoller::Login() {
    const ChannelSettings& settings = ActiveReceiverSettings();
    Log("\n *********** Login With SMSC ************* ");
    smpp::PduWriter writer(smpp::kBindReceiver, 0, m_nSequence);
    if (!writer.CString(settings.UserId) || !writer.CString(settings.Password)) {
        Log("\n Login refused: the user id or password holds a NUL");
        Log("\n ************* Login With SMSC Returns False************* ");
        return false;
    }
    writer.CString(kReceiverSystemType);
    writer.Byte(m_Params.m_nInterfaceVersion);
    writer.Byte(m_Params.m_nAddrTON);
    writer.Byte(m_Params.m_nAddrNPI);
    writer.CString(m_Params.m_strAddressRange);
    smpp::Header header;
    if (!Exchange(writer.Finish(), smpp::kBindReceiverResp, header)) {
        Log("\n ************* Login With SMSC Returns False************* ");
        return false;
    }
    Log("\n resp status is " + std::to_string(header.status) + " ");
    if (header.id != smpp::kBindReceiverResp || header.status != smpp::kStatusOk) {
        Log("\n This Is Failing !! ");
        SetFailureReason(smpp::BindRefusal(header));
        return false;
    }
    Log("\n ************* Login Returns TRUE!!! ************* ");
    return true;
}

bool CSMPPMessagePoller::FetchMessage(std::string& mobile, std::string& message, std::string& /*reserved*/,
                                      int /*reserved_number*/) {
    if (!g_bPolling.load()) {
        return false;
    }
    return TakeMessage(mobile, message, true);
}

bool CSMPPMessagePoller::FetchHeldMessage(std::string& mobile, std::string& message) {
    return TakeMessage(mobile, message, false);
}

bool CSMPPMessagePoller::TakeMessage(std::string& mobile, std::string& message, bool read_on) {
    if (m_Held.OfferAgain(mobile, message)) {
        return true;
    }
    for (;;) {
        std::string pdu;
        bool live = false;
        // PDUs kept from a closed connection come before anything new; they are not answered,
        // since the connection they came on is gone.
        if (!TakeReadAhead(pdu)) {
            if (!read_on || !GetResponse()) {
                return false;
            }
            pdu = m_strResponse;
            live = true;
        }
        std::size_t length = 0;
        if (smpp::FramePdu(pdu, kExchangeSize, length) != smpp::Framing::kComplete || length != pdu.size()) {
            Log("\n SMPP receiver: " + std::to_string(pdu.size()) +
                " bytes that cannot be framed as a PDU skipped");
            if (live) {
                Answer(smpp::HeaderOnly(smpp::kGenericNack, smpp::kStatusInvalidLength,
                                        smpp::ReadUint32(pdu, 12)));
                return false;  // nothing after it can be framed: a new connection starts clean
            }
            continue;
        }
        const smpp::Header header = smpp::ReadHeader(pdu);
        if (header.id == smpp::kEnquireLink) {
            if (live) {
                Answer(smpp::HeaderOnly(smpp::kEnquireLinkResp, smpp::kStatusOk, header.sequence));
            }
            continue;
        }
        if (header.id != smpp::kDeliverSm) {
            Log("\n SMPP receiver: PDU " + smpp::HexWord(header.id) + " answered with generic_nack");
            if (live && header.id != smpp::kGenericNack) {
                Answer(smpp::HeaderOnly(smpp::kGenericNack, smpp::kStatusInvalidCommand, header.sequence));
            }
            continue;
        }
        smpp::DeliverSm deliver;
        std::string why;
        // A sender longer than its field is still handed out: the poll thread refuses it with the
        // notice every receiver gives, and the centre is answered so that it stops offering it.
        if (!smpp::ParseDeliverSm(pdu, deliver, why, kExchangeSize)) {
            Log("\n SMPP receiver: deliver_sm skipped: " + why);
            if (live) {
                Answer(smpp::HeaderOnly(smpp::kGenericNack, smpp::kStatusInvalidLength, header.sequence));
            }
            continue;
        }
        if ((deliver.esm_class & kNoTextForUs) != 0) {
            if (live) {
                Answer(smpp::DeliverSmResp(smpp::kStatusOk, header.sequence));
            }
            continue;
        }
        m_Held.Hold(deliver.source_addr, deliver.short_message);
        m_nHeldSequence = header.sequence;
        m_bHeldLive = live;
        mobile = deliver.source_addr;
        message = deliver.short_message;
        return true;
    }
}

void CSMPPMessagePoller::ConfirmMessage(bool stored) {
    if (!m_Held.AwaitingConfirmation()) {
        return;
    }
    if (m_bHeldLive && m_Socket.IsOpen()) {
        // Not stored: the centre keeps the message and offers it again.
        Answer(
            smpp::DeliverSmResp(stored ? smpp::kStatusOk : smpp::kStatusTemporaryFailure, m_nHeldSequence));
        stored = true;
    }
    m_Held.Confirm(stored);
    m_bHeldLive = false;
}

bool CSMPPMessagePoller::Logout() {
    smpp::Header header;
    return Exchange(smpp::HeaderOnly(smpp::kUnbind, 0, m_nSequence), smpp::kUnbindResp, header);
}

bool CSMPPMessagePoller::FetchDeliveryStatus(PollerDeliveryStatus& /*status*/) {
    return false;
}

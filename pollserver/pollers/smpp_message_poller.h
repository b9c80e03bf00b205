// smpp_message_poller.h: the receiver for an operator's message centre over SMPP 3.4 (protocol
// "SMPP"): bind_receiver, then deliver_sm PDUs, unbind. No delivery reports.
//
// A deliver_sm is acknowledged only once the poll thread has stored it: deliver_sm_resp (with its
// empty message_id) when the request file is complete, a temporary error (ESME_RX_T_APPN) when it
// could not be stored, so the centre offers it again. A deliver_sm whose esm_class has bit 0x10 set
// carries no text for the system and is acknowledged at once. The centre's enquire_link is answered
// whenever it comes; its other requests get generic_nack (ESME_RINVCMDID). A deliver_sm whose fields
// break their bounds gets generic_nack (ESME_RINVCMDLEN), except a source_addr longer than its field:
// that message is handed out like any other, for the poll thread to refuse, and answered as let go.
// Any other such deliver_sm and the PDUs after it still come; a PDU
// whose command_length cannot frame it gets the same and ends the connection, since nothing after
// it can be framed. PDUs that arrive together are each taken in turn, and those received when the
// connection closes stay with the receiver and are handed out later without being acknowledged on
// another connection.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "common/smpp_params.h"
#include "common/smpp_pdu.h"
#include "pollserver/pollers/held_message.h"
#include "pollserver/pollers/socket_message_poller.h"

// Owned by the poll thread like every receiver; owns its connection (through the base), its
// parameters (read from "SMPP_Params.cfg" when it is made) and the message awaiting confirmation.
class CSMPPMessagePoller final : public CSocketMessagePoller {
public:
    explicit CSMPPMessagePoller(CDebugLog* log);

    bool Connect() override;
    void Disconnect() override;
    bool Login() override;
    bool FetchMessage(std::string& mobile, std::string& message, std::string& reserved,
                      int reserved_number) override;
    bool FetchHeldMessage(std::string& mobile, std::string& message) override;
    bool Logout() override;
    bool FetchDeliveryStatus(PollerDeliveryStatus& status) override;
    void ConfirmMessage(bool stored) override;

    const CSMPPParams& Params() const { return m_Params; }

protected:
    // A whole PDU by its command_length; one that cannot be framed is taken whole as received.
    std::size_t ResponseLength(std::string_view received) const override;

private:
    // bind_receiver or unbind: sends `pdu` and waits for `answer_id` with its sequence number,
    // answering the centre's requests meanwhile. True when the answer (or a generic_nack for it)
    // came; `header` then holds it.
    bool Exchange(const std::string& pdu, std::uint32_t answer_id, smpp::Header& header);
    // The next message: the one not stored, else the PDUs kept from a closed connection, else
    // (`read_on`) the connection.
    bool TakeMessage(std::string& mobile, std::string& message, bool read_on);
    // Sends an answer; a failed send is logged, and the next receive finds the connection gone.
    void Answer(const std::string& pdu);

    CSMPPParams m_Params;
    std::uint32_t m_nSequence = 1;
    HeldMessage m_Held;
    std::uint32_t m_nHeldSequence = 0;
    bool m_bHeldLive = false;  // the held message came on the open connection and awaits its answer there
};

// smpp_message_feeder.h: the channel to an operator's message centre over SMPP 3.4 as a transmitter
// (protocol "SMPP"): bind_transmitter, one submit_sm per message, unbind (also at a stop, with a short
// wait for its answer); the centre's message_id becomes the message's reference. No delivery reports, flash
// or Unicode sends.
//
// Every answer is matched by command id and sequence number. The centre's enquire_link is answered
// whenever it comes, also between a submit and its answer, however many come within the answer wait;
// another request of the centre gets generic_nack. Any other PDU, a PDU whose command_length cannot frame it,
// or silence past the answer wait is out of step: the connection is closed (ERROR_CONNECTIONLOST). PDUs that
// arrive together are each taken in turn; the surplus of a receive waits for the next read.
//
// What a message carries never breaks the framing: the text goes in short_message by its length (a
// text of more than 254 bytes is refused); a number or a login value holding a NUL, or longer than
// its C-octet string, is refused (ERROR_TEXTREFUSED).
//
// At a stop: no submit_sm goes out once the stop is set (ERROR_STOPPED); the wait for the answer to one
// already sent is given the stop grace (AnswerGrace), the centre's enquire_link still answered meanwhile.
//
// A log-on that fails leaves its reason for the sending thread's report (GetFailureReason): the
// centre's status, no answer within the wait, the connection ending, or an answer that does not fit
// (bytes that are no PDU, such as an HTTP server's answer on a wrong port, end the exchange at once).
// Binding again at once would not change the centre's mind: the sending thread pauses after a channel
// that could not be opened, so it binds about once a second however many messages wait.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "common/smpp_params.h"
#include "common/smpp_pdu.h"
#include "textsender/feeders/socket_message_feeder.h"

// Owned by one sending thread; owns its connection (through the base) and its parameters, read from
// "SMPP_Params.cfg" when it is made.
class CSMPPMessageFeeder final : public CSocketMessageFeeder {
public:
    // At a stop, Logout still unbinds and waits this long at most for the answer.
    static constexpr Milliseconds kUnbindWaitAtStop{1000};

    explicit CSMPPMessageFeeder(CDebugLog* log);

    bool Connect() override;
    bool Login() override;
    bool SendMessage(const std::string& number, const std::string& text, int report, int& carry,
                     std::string* reference) override;
    bool FetchDeliveryStatus(DeliveryStatus& status) override;
    bool Logout() override;

    std::string GetLastMessageId() const { return m_strLastMessageId; }
    // One enquire_link exchange; true when its answer came.
    bool SendAlive();

    const CSMPPParams& Params() const { return m_Params; }

protected:
    // A whole PDU by its command_length; a command_length that cannot frame one takes all received.
    std::size_t ResponseLength(std::string_view received) const override;

private:
    // Sends `pdu` (built with the current sequence number) and waits for the answer `answer_id` with
    // that sequence number, answering the centre's requests meanwhile. True when it came (its header
    // and whole PDU in `header` and `answer`); a generic_nack for it also counts as come, with
    // `header.id` telling. False when the connection failed or fell out of step (then closed).
    // Every wait, the centre's requests answered meanwhile included, ends within `wait`. With
    // `hands_over` (a submit_sm) the wait for the answer is kept under an AnswerGrace.
    bool Exchange(const std::string& pdu, std::uint32_t answer_id, smpp::Header& header, std::string& answer,
                  Milliseconds wait, bool hands_over = false);
    // Takes the next whole PDU off what was received, receiving more for at most `limit` (the answer
    // wait when not given).
    bool ReadPdu(std::string& pdu, std::optional<Milliseconds> limit = std::nullopt);
    // Answers a request of the centre (enquire_link; anything else: generic_nack). False when the
    // send failed.
    bool AnswerRequest(const smpp::Header& header, Milliseconds wait);
    // Before a request of ours: whatever the centre sent unasked is answered (its requests) or ends
    // the connection (anything else).
    bool SettleWaiting(Milliseconds wait);
    // The bind_transmitter exchange of Login; false with the reason in m_strFault.
    bool Bind();
    // Why the connection failed a wait or a send of an exchange given `wait`; "" at a stop.
    std::string LostReason(Milliseconds wait) const;
    // Closes the connection (see Abandon) and keeps `reason` as the exchange's fault.
    void GiveUp(const std::string& why, const std::string& reason);

    CSMPPParams m_Params;
    std::uint32_t m_nSequence = 1;
    std::string m_strLastMessageId;
    // Why the last exchange failed, in words for the operator ("" when it did not or nobody knows).
    std::string m_strFault;
};

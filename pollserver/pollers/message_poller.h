// message_poller.h: the contract every receiving channel keeps, and the GSM 7-bit decoding they share.
//
// The channel contract, as the poll thread relies on it:
// - A receiver is made for one protocol by CreateMessagePoller when the poll thread starts, owned and
//   driven by that thread only, and deleted when the thread ends. Every cycle runs Connect, Login,
//   FetchMessage until it answers false, Logout, Disconnect; the receiver lives across cycles.
// - Connect answers whether the source can be reached. Disconnect is called at the end of every
//   cycle, also when Connect or Login failed, so it must be harmless on an unconnected receiver.
// - Login is called only after a successful Connect; receivers without a login answer true. Logout is
//   called only after a successful Login and only while g_bPolling is set (a stop skips it).
// - A receiver whose Connect or Login failed keeps the reason when it knows one (SetFailureReason)
//   and names what it tried to reach (DescribeEndpoint); the poll thread reports both, once an
//   episode.
// - FetchMessage fills the sender's number and the text (bytes of the single-byte character set, no
//   terminator) and answers true, or answers false when the source has nothing more or the
//   connection failed; the cycle then ends. It may wait, but never without a time limit and never
//   longer than a few seconds after g_bPolling was cleared.
// - The poll thread hands every receiver its stop signal (SetStopSignal) before the first call. Every
//   wait on the peer (connect, read, write, the ready wait) ends within a fraction of a second once it
//   is set, whatever the peer does: silent, flooding, stalled in the middle of an answer, or not
//   reading what the receiver writes.
// - After every true FetchMessage the poll thread calls ConfirmMessage: `stored` true means the
//   message is safely in the request spool and the receiver may consume it (acknowledge or delete it
//   at the source); false means it was not stored, and the receiver must offer the same message
//   again at its next FetchMessage, also after a Disconnect and Connect, unless its source has already
//   taken it back. A receiver never consumes a message before it was confirmed.
// - Nothing read is lost. What a receiver has taken from its source but not handed out yet (lines a
//   peer sent in one burst, a message not confirmed) stays with the receiver across Disconnect and
//   Connect and comes, in order, before anything new. After a stop the poll thread calls
//   FetchHeldMessage until it answers false, storing and confirming each, before it deletes the
//   receiver: it hands out what is held without touching the source.
// - Nothing a message carries acts as a command, and nothing a peer sends is read as more than its
//   framing says: the framing rule of every channel, common/channel/framing_rule.h. On a line
//   protocol an answer ends at the line end (carriage return, line feed or the pair): text bytes such
//   as "11EE" or 0x03 are text. Only a receiver whose protocol frames answers with those takes that
//   rule (CSocketMessagePoller::AnswerEnd), and it says so.
// - A line longer than the receiver's exchange (1024 bytes for the socket receivers) is skipped
//   alone, with a log line giving its length; the connection stays and the lines after it come.
// - The sender's number is handed out as received; the poll thread keeps numbers of up to 20
//   characters and refuses a longer one with an error notice (the message is then let go). It
//   refuses, the same way, a number the receiver's RefusedSenderReason names a fault in.
// - FetchDeliveryStatus is not used by the poll thread; receivers without delivery reports answer false.
// - A receiver never shows anything to a person, never posts events (the poll thread reports), never
//   throws out of a call, and logs no password.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "common/channel/gsm7.h"

class WakeEvent;

// One delivery status (FetchDeliveryStatus).
struct PollerDeliveryStatus {
    std::string Reference;
    std::string MobileNumber;
    std::string SentTime;
    std::string DeliveredTime;
    int Status = 0;
    std::string Text;
};

// Base of every receiver (see the contract above). Not copyable.
class CMessagePoller {
public:
    CMessagePoller() = default;
    virtual ~CMessagePoller() = default;
    CMessagePoller(const CMessagePoller&) = delete;
    CMessagePoller& operator=(const CMessagePoller&) = delete;

    virtual bool Connect() = 0;
    virtual void Disconnect() = 0;
    virtual bool Login() = 0;
    // `reserved` and `reserved_number` are passed along unused.
    virtual bool FetchMessage(std::string& mobile, std::string& message, std::string& reserved,
                              int reserved_number) = 0;
    virtual bool Logout() = 0;
    // Appends the characters of the GSM default-alphabet `codes` to `text` (Gsm7::Decode: escape
    // pairs become one character; an escape with an unknown or missing second code becomes a blank and
    // the second code is decoded on its own). Codes use their low seven bits. Always true.
    virtual bool DecodeGSM7(std::string_view codes, std::string& text);
    virtual bool FetchDeliveryStatus(PollerDeliveryStatus& status) = 0;
    // See the contract. The default suits sources that hold nothing back (nothing to do).
    virtual void ConfirmMessage(bool stored) { (void)stored; }
    // Why the sender `number` of the message just fetched cannot be stored ("holds a zero byte"), for
    // the poll thread's notice; "" when it can. The default refuses only a zero byte, which the
    // request file cannot keep; a receiver whose source gives telephone numbers only (not the sender
    // names of the radio channels) refuses more.
    virtual std::string RefusedSenderReason(const std::string& number) const;
    // See the contract: one message already taken from the source, without waiting on it; false
    // when the receiver holds none. The default suits sources that keep every message until it is
    // confirmed. ConfirmMessage follows every true answer.
    virtual bool FetchHeldMessage(std::string& mobile, std::string& message) {
        (void)mobile;
        (void)message;
        return false;
    }
    // See the contract: `stop` (borrowed, outlives the receiver; may be null) ends every wait on the
    // peer once set. Receivers with waits of their own pass it on.
    virtual void SetStopSignal(const WakeEvent* stop) { m_pStop = stop; }
    // What the receiver connects to, as the operator configured it ("127.0.0.1:2775", "COM3"); ""
    // when it has no such place to name.
    virtual std::string DescribeEndpoint() const { return ""; }
    // Why a step failed since the last call ("Connection refused (111)"), and forgets it; "" when the
    // receiver does not know. The poll thread asks after a failed Connect or Login.
    virtual std::string TakeFailureReason();

protected:
    // True once the stop signal is set.
    bool StopSignalled() const;
    // Records why a step failed (TakeFailureReason).
    void SetFailureReason(const std::string& reason) { m_strFailureReason = reason; }

    const WakeEvent* m_pStop = nullptr;  // borrowed; set before the first call, read-only after

private:
    std::string m_strFailureReason;
};

// cimd_message_poller.h: receivers for message centres that speak CIMD in two dialects. No protocol
// name selects them; they are kept built and tested so that one can be offered later.
//
// Every packet starts with STX (0x02) and ends with ETX (0x03) and a carriage return; fields are
// separated by tabs. An answer ends at a carriage return, a line feed, ETX or the text "11EE".
// Every field taken from an answer is bounded by the answer's own limit (the socket receiver's
// exchange size) and the sender's number by kMaxNumberChars; login values that would break a
// packet's framing are refused before anything is sent.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "pollserver/pollers/held_message.h"
#include "pollserver/pollers/socket_message_poller.h"

// Shared by both dialects: a message handed out stays held until the poll thread confirms it.
class CCIMDPollerBase : public CSocketMessagePoller {
public:
    static constexpr std::size_t kMaxNumberChars = 20;

    explicit CCIMDPollerBase(CDebugLog* log);

    // Connects and takes the centre's greeting; true when it names "CIMD".
    bool Connect() override;
    bool FetchDeliveryStatus(PollerDeliveryStatus& /*status*/) override { return false; }
    bool FetchHeldMessage(std::string& mobile, std::string& message) override;
    void ConfirmMessage(bool stored) override;

    // True when `value` can stand inside one field of a packet (no STX, ETX, tab, CR or LF).
    static bool IsSafeField(std::string_view value);

protected:
    // The next answer: first what earlier connections received ahead, then the peer's.
    bool NextAnswer();
    // Called when a held message has been stored (the dialect acknowledges it to the centre).
    virtual void Consumed() {}

    HeldMessage m_Held;
};

// The first dialect: login "01", fetch "05" (the answer carries the message), logout "02".
class CCIMDMessagePoller final : public CCIMDPollerBase {
public:
    explicit CCIMDMessagePoller(CDebugLog* log);

    bool Login() override;
    bool FetchMessage(std::string& mobile, std::string& message, std::string& reserved,
                      int reserved_number) override;
    bool Logout() override;

    // Reads a fetch answer ("\2Ack\tC:05\t<a>\t<number>\t<text>\t<d>\t11\3" or the same with 0x06
    // for "Ack"); false when it does not have that form or the number is too long.
    static bool ParseFetchAnswer(std::string_view answer, std::string& number, std::string& text);

private:
    // Sends a command and takes one answer; true when it holds "Ack" or 0x06.
    bool Exchange(const std::string& command);
};

// The second dialect: numbered packets of "code:value" items.
class CCIMD2MessagePoller final : public CCIMDPollerBase {
public:
    // A login answered by "99:" (a packet number to use instead) is sent again at most this often.
    static constexpr int kMaxLoginRetries = 3;

    explicit CCIMD2MessagePoller(CDebugLog* log);

    bool Login() override;
    // Answers the centre's packets until one carries a text; false when the poll server stopped or
    // the connection ended.
    bool FetchMessage(std::string& mobile, std::string& message, std::string& reserved,
                      int reserved_number) override;
    bool Logout() override;

    // What one packet of the centre says.
    struct Packet {
        std::string Number;  // item "20": the packet number to answer with (digits, at most 3)
        std::string Sender;  // item "023"
        std::string Text;    // item "033"
        bool HasText = false;
        std::string Answer;  // "70", "73" or "90": the answer's operation
    };
    // Splits a packet after its first byte into "code:value" items, taken in order; false when it
    // is not a packet (no STX) or its packet number is not 1 to 3 digits.
    static bool ParsePacket(std::string_view packet, Packet& out);

    int PacketNumber() const { return m_nPacketNumber; }

private:
    bool SendAnswer(const std::string& operation, const std::string& number);
    void Consumed() override;

    int m_nPacketNumber = 1;
    std::string m_strHeldPacketNumber;  // the held text's packet, acknowledged once stored
};

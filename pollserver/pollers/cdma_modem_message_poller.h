// cdma_modem_message_poller.h: the receiver for a CDMA modem ("CDMAMODEM") on a COM port, with the
// modem's own commands: "AT$HSMSML=" lists (1: unread, 2: read), "AT$HSMSRD=" reads one message and
// "AT+CMGD=" deletes it. The modem needs no initialisation.
//
// A message is deleted from the modem only once the poll thread confirms its request file is stored;
// one not stored is offered again. A delete that fails is logged and the message remembered, so that
// when it is read again it is only deleted, not stored twice. A message whose text line runs past the
// longest line the port takes is no message a modem holds: it is logged, left in the modem and passed
// over, so the messages after it are not held up.
//
// Every exchange holds the system-wide port lock, shared with the sending threads' modem channels;
// every wait ends soon after the poll server's run flag is cleared. Unsolicited lines where a reply
// is due are logged and skipped (ModemUnsolicited); a message's text line is kept as it is.
#pragma once
#include <set>
#include <string>

#include "pollserver/pollers/modem_message_poller.h"

// Owned by the poll thread like every receiver (see CModemMessagePoller for what it holds).
class CCDMAModemMessagePoller final : public CModemMessagePoller {
public:
    // Fields kept from the modem's answers (longer ones are cut).
    static constexpr std::size_t kMaxNumber = 29;
    static constexpr std::size_t kMaxText = 511;
    // Broken messages (over-long text) passed over at the most.
    static constexpr std::size_t kMaxSkipped = 64;

    explicit CCDMAModemMessagePoller(CDebugLog* log);

    bool FetchMessage(std::string& mobile, std::string& message, std::string& reserved,
                      int reserved_number) override;
    void ConfirmMessage(bool stored) override;

private:
    // Reads lines until one starts with `pattern` or is an error result (in `reply`); false when none
    // came in time.
    bool WaitForReply(const std::string& pattern, std::string& reply);
    // With the lock held: the index of the first listed message (list 1, then list 2); 0 for none.
    int ListIndex();
    enum class Reading { kRead, kFailed, kOverLong };
    // With the lock held: reads message `index`; kOverLong when its text line ran past the port's
    // longest line (and was skipped).
    Reading ReadMessage(int index, std::string& number, std::string& text);
    // With the lock held: deletes message `index`.
    bool DeleteMessage(int index);

    bool m_bHeld = false;  // a message handed out, not yet confirmed
    int m_nHeldIndex = 0;
    std::string m_strHeldNumber;
    std::string m_strHeldText;
    // Messages stored whose delete failed: index, number and text.
    std::set<std::string> m_StoredNotDeleted;
    // Messages passed over for an over-long text.
    std::set<int> m_Skipped;
};

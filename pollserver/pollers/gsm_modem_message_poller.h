// gsm_modem_message_poller.h: the receivers for a GSM modem ("GSMMODEM") and a GSM phone ("GSMPHONE")
// on a COM port. Each listing reads one of the modem's message storages ("AT+CPMS=?" names them; the
// receiver takes them in turn) with "AT+CMGL" in PDU mode, or in text mode when the modem refuses PDU
// mode, and hands the received messages out one at a time.
//
// A message is deleted from the modem ("AT+CMGD") only once the poll thread confirms its request file
// is stored; one not stored is offered again. A delete that fails is logged and the message
// remembered, so that the next listing, which shows it again, does not store it twice. Stored
// outgoing messages met in a listing are deleted without being handed out.
//
// Every exchange holds the system-wide port lock, shared with the sending threads' modem channels;
// every wait (the lock, an answer) ends soon after the poll server's run flag is cleared.
//
// Unsolicited lines ("+CMTI:", "RING", status reports, an incoming message with its own line;
// ModemUnsolicited) are logged and skipped where an answer is due and in a listing; they are never
// message text. In text mode each text, whatever it holds, is read whole: by the length the modem
// gives in each header after "AT+CSDH=1", else by lines (TextModeListing).
#pragma once
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pollserver/pollers/modem_message_poller.h"
#include "pollserver/pollers/stored_message_parser.h"

// Owned by the poll thread like every receiver (see CModemMessagePoller for what it holds).
class CGSMModemMessagePoller : public CModemMessagePoller {
public:
    // One stored entry (its header line and its lines) is at most this long; a longer one is skipped.
    static constexpr std::size_t kMaxEntry = 1024;
    static constexpr Milliseconds kLinePause{50};

    explicit CGSMModemMessagePoller(CDebugLog* log);

    // Also forgets an unsolicited line read whose own line will not come now.
    void Disconnect() override;
    bool FetchMessage(std::string& mobile, std::string& message, std::string& reserved,
                      int reserved_number) override;
    void ConfirmMessage(bool stored) override;

    const std::vector<std::string>& Storages() const { return m_Storages; }

protected:
    // Initialises the modem and learns the storages.
    bool PrepareModem() override;
    // "ATZ" and the init strings, unless the modem is initialised already; first a text entry a crash
    // may have left open is cancelled (ModemPort::CancelTextEntry).
    bool InitModem();
    // "AT+CPMS=?" once per receiver; its whole answer is read, up to the final result code.
    bool QueryStorages();

    enum class Answer { kOK, kError, kNone };
    // Reads up to the final result code, a whole line (ModemPort::FinalResult). Lines
    // holding `pattern` (when not empty) are appended to `lines`; unsolicited lines (status reports
    // among them) are logged and dropped; other lines are logged and skipped.
    Answer WaitForOKorERROR(const std::string& pattern, std::vector<std::string>* lines);
    // Writes `command` and reads its answer.
    Answer Command(const std::string& command, const std::string& pattern = "",
                   std::vector<std::string>* lines = nullptr);

private:
    // With the lock held: lists the next storage into m_ReceivedList. False when the listing failed.
    bool ListMessages();
    // Reads one listing after "AT+CMGL" in PDU mode; false when it did not end with "OK".
    bool ReadListing();
    // The same in text mode; `lengths`: the modem took "AT+CSDH=1".
    bool ReadTextListing(bool lengths);
    void FinishEntry(const std::string& entry, bool pdu_mode, bool over_long);
    // With the lock held: "AT+CMGD=<index>".
    bool DeleteMessage(int index);
    // Takes the lock and deletes; false when the lock or the delete failed.
    bool DeleteUnlocked(int index);
    // Moves the next received entry out of m_ReceivedList into m_Held (deleting stored outgoing ones
    // and ones already stored on the way); false when the list is spent.
    bool TakeNextEntry(bool locked);
    static std::string Fingerprint(const CReceivedSMS& entry);

    std::vector<std::string> m_Storages;
    std::size_t m_nNextStorage = 0;
    bool m_bStoragesKnown = false;
    std::string m_strStorage;
    std::deque<std::unique_ptr<CReceivedSMS>> m_ReceivedList;
    std::unique_ptr<CReceivedSMS> m_Held;  // handed out, not yet confirmed
    bool m_bOfferAgain = false;
    // Entries stored whose delete failed: storage, index, number and text.
    std::set<std::string> m_StoredNotDeleted;
    // True (and logged) when `line` is unsolicited or the line one brought.
    bool SkipUnsolicited(const std::string& line);
};

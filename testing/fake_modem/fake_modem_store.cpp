// fake_modem_store.cpp: the messages the fake modem holds as received, and its answers to the
// commands that list, read and delete them.
#include <algorithm>

#include "testing/fake_modem/fake_modem.h"
#include "testing/fake_modem/fake_modem_wire.h"

using fake_modem_wire::DeliverPdu;
using fake_modem_wire::IndexAfter;
using fake_modem_wire::StartsWith;

// Appends under the lock and returns the index it handed out; the counter is only incremented
// here, so an index freed by AT+CMGD is not handed out again by this method.
int FakeModem::StoreMessage(const std::string& number, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Stored.push_back(Stored{m_nNextIndex, number, text, false});
    return m_nNextIndex++;
}

void FakeModem::SetSilentWhenEmpty(bool silent) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bSilentWhenEmpty = silent;
}

// Copies the indexes in storage order, which is the order of storing, since entries are only
// appended and erased.
std::vector<int> FakeModem::StoredIndexes() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<int> indexes;
    for (const Stored& stored : m_Stored) {
        indexes.push_back(stored.index);
    }
    return indexes;
}

void FakeModem::NoteSettings(const std::string& command, const std::vector<std::string>& answers) {
    // Only a command whose last answer is OK changes the setting, so a rule that answers AT+CSDH=1
    // with ERROR leaves header lengths off.
    if (answers.empty() || answers.back() != "OK") {
        return;  // refused or unanswered: nothing changes
    }
    if (command == "ATZ") {
        m_bHeaderLengths = false;  // the profile's default
    } else if (StartsWith(command, "AT+CSDH")) {
        // Any other AT+CSDH form, bare or "=0", switches the lengths off.
        m_bHeaderLengths = command == "AT+CSDH=1";
    }
}

// Returns false, leaving answers untouched, for a command the held messages do not cover, so the
// caller can try its other rules; on true, answers holds the lines to send.
bool FakeModem::AnswerFromStore(const std::string& command, std::vector<std::string>& answers) {
    // Looks a message up by its index, not its position, since deletions leave gaps: after
    // deleting 1, the only entry left has index 2.
    auto find = [this](int index) {
        return std::find_if(m_Stored.begin(), m_Stored.end(),
                            [index](const Stored& s) { return s.index == index; });
    };
    // Text-mode header with a fixed timestamp; the read command reuses it by replacing its
    // 7-character "+CMGL: " prefix.
    auto text_entry = [](const Stored& stored) {
        return "+CMGL: " + std::to_string(stored.index) +
               (stored.read ? ",\"REC READ\",\"" : ",\"REC UNREAD\",\"") + stored.number +
               "\",,\"26/12/14,23:50:00+00\"";
    };
    // After "AT+CSDH=1": the type of the sender's address and the text's length close the header.
    auto text_lengths = [](const Stored& stored) {
        // A number made only of '+' and digits counts as digits; an empty number, or one with
        // letters, does not.
        const bool digits =
            !stored.number.empty() && stored.number.find_first_not_of("+0123456789") == std::string::npos;
        // For example, "+4917012" gives 145, "4711" gives 129 and "Bank" gives 208.
        const int type = !digits ? 208 : stored.number[0] == '+' ? 145 : 129;
        // The length is the stored text's byte count, line ends included: "Meet at\nOK\r\n" gives
        // 12.
        return "," + std::to_string(type) + "," + std::to_string(stored.text.size());
    };
    // With no message held and silence asked for, the list commands get no lines at all, not even
    // a bare OK.
    if (m_bSilentWhenEmpty && m_Stored.empty() &&
        (StartsWith(command, "AT+CMGL=") || StartsWith(command, "AT$HSMSML="))) {
        answers.clear();
    } else if (command == "ATZ" || command == "AT" || command == "AT+CMGF=0" || command == "AT+CMGF=1") {
        answers = {"OK"};
    } else if (command == "AT+CPMS=?") {
        answers = {"+CPMS: (\"SM\"),(\"SM\"),(\"SM\")", "OK"};
    } else if (StartsWith(command, "AT+CPMS=")) {
        // Reports the held count as used and 30 as the size of each of the three memories: two
        // held messages give "+CPMS: 2,30,2,30,2,30".
        const std::string used = std::to_string(m_Stored.size());
        answers = {"+CPMS: " + used + ",30," + used + ",30," + used + ",30", "OK"};
    } else if (command == "AT+CSDH" || command == "AT+CSDH=0" || command == "AT+CSDH=1") {
        answers = {"OK"};
    } else if (command == "AT+CMGL=\"ALL\"") {
        // As a modem frames it: each header and text ended by CR LF, the text as stored (line ends and
        // all), one empty line before the final "OK".
        std::string listing;
        // Entries are joined by CR LF into one answer line, so the caller's framing of that line
        // adds the last CR LF and the empty line before OK; listing leaves each message's read
        // flag as it is.
        for (const Stored& stored : m_Stored) {
            listing += (listing.empty() ? "" : "\r\n") + text_entry(stored) +
                       (m_bHeaderLengths ? text_lengths(stored) : "") + "\r\n" + stored.text;
        }
        // An empty store answers OK alone.
        answers = listing.empty() ? std::vector<std::string>{"OK"} : std::vector<std::string>{listing, "OK"};
    } else if (StartsWith(command, "AT+CMGL=")) {
        answers.clear();
        for (const Stored& stored : m_Stored) {
            const std::string pdu = DeliverPdu(stored.number, stored.text);
            answers.push_back("+CMGL: " + std::to_string(stored.index) + (stored.read ? ",1,," : ",0,,") +
                              std::to_string(pdu.size() / 2 - 1));
            answers.push_back(pdu);
        }
        answers.push_back("OK");
    } else if (StartsWith(command, "AT+CMGR=")) {
        // The index is read after the 8 characters of "AT+CMGR="; an unknown index gets error 321.
        const auto stored = find(IndexAfter(command, 8));
        if (stored == m_Stored.end()) {
            answers = {"+CMS ERROR: 321"};
        } else if (m_bTextMode) {
            answers = {text_entry(*stored).replace(0, 7, "+CMGR: "), stored->text, "OK"};
        } else {
            const std::string pdu = DeliverPdu(stored->number, stored->text);
            answers = {std::string("+CMGR: ") + (stored->read ? "1" : "0") + ",," +
                           std::to_string(pdu.size() / 2 - 1),
                       pdu, "OK"};
        }
        // The message is marked read only after the answer is built, so the first read still
        // reports it as unread.
        if (stored != m_Stored.end()) {
            stored->read = true;
        }
    } else if (StartsWith(command, "AT+CMGD=")) {
        const auto stored = find(IndexAfter(command, 8));
        // Deleting an unknown index is not an error; it is answered like a success.
        if (stored != m_Stored.end()) {
            m_Stored.erase(stored);
        }
        // A space right after '=', as in "AT+CMGD= 1 ", brings the "+CMGD: OK" reply; without it
        // the reply is plain OK.
        answers = {command.size() > 8 && command[8] == ' ' ? "+CMGD: OK" : "OK"};
    } else if (command == "AT$HSMSML=1" || command == "AT$HSMSML=2") {
        // "=2" looks for a read message and "=1" for an unread one; only the first match in
        // storage order is named, and no OK follows.
        const bool read = command.back() == '2';
        const auto first = std::find_if(m_Stored.begin(), m_Stored.end(),
                                        [read](const Stored& s) { return s.read == read; });
        answers = {first == m_Stored.end() ? "$HSMSML: ,"
                                           : "$HSMSML: " + std::to_string(first->index) + ",1"};
    } else if (StartsWith(command, "AT$HSMSRD=")) {
        // The index comes after the 10 characters of "AT$HSMSRD="; the answer gives the number, 0
        // and the text's byte count, then the text itself with no OK, and the message becomes
        // read.
        const auto stored = find(IndexAfter(command, 10));
        if (stored == m_Stored.end()) {
            answers = {"ERROR"};
        } else {
            answers = {"$HSMSRD: " + stored->number + ",0," + std::to_string(stored->text.size()),
                       stored->text};
            stored->read = true;
        }
    } else {
        return false;
    }
    return true;
}

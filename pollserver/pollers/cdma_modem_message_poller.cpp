/*
 * Reads received messages from a CDMA modem over a serial port and deletes each once the caller
 * confirms it was stored. A fetch locks the port, asks for the index of a listed message, reads
 * its sender and text, and holds that message until ConfirmMessage. A held message is offered
 * again without touching the modem until it is confirmed as stored. Entries whose text is
 * over-long are remembered by index and passed over. Messages stored but not deleted are
 * remembered by fingerprint, so a later fetch deletes them instead of offering them again.
 */
#include "pollserver/pollers/cdma_modem_message_poller.h"

#include <algorithm>

#include "common/debug_log.h"
#include "common/registry_layout.h"
#include "platform/format.h"
#include "platform/timing_profile.h"

namespace {

namespace RL = RegistryLayout;

// Cuts spaces, tabs and line ends from both sides: "  ab \r" gives "ab"; text made only of these
// gives an empty string.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The text between the first colon and the first `ends` character after it; false without either.
bool FieldAfterColon(const std::string& line, const char* ends, std::string& field) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    // For example, "$HSMSML: 4,1" with ends ",\r" gives "4".
    const std::size_t end = line.find_first_of(ends, colon + 1);
    if (end == std::string::npos) {
        return false;
    }
    field = Trimmed(line.substr(colon + 1, end - colon - 1));
    return true;
}

// Index, number and text joined by line breaks: index 3, number "555" and text "hi" give
// "3\n555\nhi".
std::string Fingerprint(int index, const std::string& number, const std::string& text) {
    return std::to_string(index) + '\n' + number + '\n' + text;
}

}  // namespace

CCDMAModemMessagePoller::CCDMAModemMessagePoller(CDebugLog* log)
    : CModemMessagePoller(log, RL::Channel::kCDMAModem) {}

// Skips over-long and unsolicited lines; false when no line comes in time. True also on an ERROR
// line, so callers check the reply for the pattern themselves.
bool CCDMAModemMessagePoller::WaitForReply(const std::string& pattern, std::string& reply) {
    for (;;) {
        const ModemPort::Read read = m_Port.ReadLine(reply, Timing(ModemPort::kLineWait));
        if (read == ModemPort::Read::kOverLong) {
            continue;  // logged by the port
        }
        if (read != ModemPort::Read::kLine) {
            return false;
        }
        m_Port.Log("\n Line has been read from Port = " + ModemBytesForLog(reply));
        if (m_Unsolicited.Take(reply) != UnsolicitedLines::Line::kOther) {
            m_Port.Log("\n Unsolicited line skipped");
            continue;
        }
        if (reply.rfind(pattern, 0) == 0 || ModemPort::FinalResult(reply) == ModemFinal::kError) {
            return true;
        }
    }
}

int CCDMAModemMessagePoller::ListIndex() {
    // The two list commands are tried in turn; the first that gives a non-empty field names the
    // index. 0 means none, or a failure.
    for (const char* command : {"AT$HSMSML=1", "AT$HSMSML=2"}) {
        std::string reply;
        if (!m_Port.Write(Format("%s\r", command)) || !WaitForReply("$HSMSML:", reply)) {
            return 0;
        }
        std::string field;
        // The appended "\r" gives the field an end when the reply has no comma after it.
        if (reply.find("$HSMSML:") == std::string::npos || !FieldAfterColon(reply + '\r', ",\r", field)) {
            return 0;  // ERROR, or a reply without its fields
        }
        if (!field.empty()) {
            int index = 0;
            // At most nine digits, so stoi cannot overflow an int (999999999 is below 2^31).
            if (field.size() > 9 ||
                !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                m_Port.Log("\n Listed index not understood: " + ModemBytesForLog(field));
                return 0;
            }
            index = std::stoi(field);
            return index;
        }
    }
    return 0;
}

CCDMAModemMessagePoller::Reading CCDMAModemMessagePoller::ReadMessage(int index, std::string& number,
                                                                      std::string& text) {
    std::string reply;
    // The number is the field between the colon and the first comma of the reply line.
    if (!m_Port.Write(Format("%s%d\r", "AT$HSMSRD=", index)) || !WaitForReply("$HSMSRD:", reply) ||
        reply.find("$HSMSRD:") == std::string::npos || !FieldAfterColon(reply, ",", number)) {
        return Reading::kFailed;
    }
    // The text line; the reader has taken its line end already.
    const ModemPort::Read read = m_Port.ReadLine(text, Timing(ModemPort::kLineWait));
    if (read == ModemPort::Read::kOverLong) {
        return Reading::kOverLong;
    }
    if (read != ModemPort::Read::kLine) {
        return Reading::kFailed;
    }
    text = Trimmed(text);
    // Sender and text are cut to kMaxNumber and kMaxText characters.
    number.resize(std::min(number.size(), kMaxNumber));
    text.resize(std::min(text.size(), kMaxText));
    return Reading::kRead;
}

bool CCDMAModemMessagePoller::DeleteMessage(int index) {
    std::string reply;
    if (!m_Port.Write(Format("%s %d \r", "AT+CMGD=", index)) || !WaitForReply("+CMGD: OK", reply)) {
        return false;
    }
    // WaitForReply also stops on ERROR, which holds no "+CMGD: OK".
    return reply.find("+CMGD: OK") != std::string::npos;
}

bool CCDMAModemMessagePoller::FetchMessage(std::string& mobile, std::string& message,
                                           std::string& /*reserved*/, int /*reserved_number*/) {
    if (!MayFetch()) {
        return false;
    }
    // Until confirmed, the same message is returned and the modem is not asked again.
    if (m_bHeld) {
        mobile = m_strHeldNumber;
        message = m_strHeldText;
        return true;
    }
    // Lock returns kLine when the port is held; every path after this unlocks it before returning.
    if (!m_Port.IsOpen() || m_Port.Lock() != ModemPort::Read::kLine) {
        m_Port.Log("\n Cannot get access to Serial Library Object");
        return false;
    }
    bool have = false;
    // A listed index that was already skipped is not read, so this fetch returns nothing.
    int index = ListIndex();
    std::string number;
    std::string text;
    Reading reading =
        index > 0 && m_Skipped.count(index) == 0 ? ReadMessage(index, number, text) : Reading::kFailed;
    // Each over-long entry is added to m_Skipped, and the list is asked again; kMaxSkipped bounds
    // both the loop and the set.
    while (reading == Reading::kOverLong && m_Skipped.size() < kMaxSkipped) {
        // No message a modem holds is that long: a broken entry, left in the modem and passed over,
        // so the messages after it still come (a read one no longer lists first).
        m_Port.Log(Format("\n Message %d has an over-long text; it is left in the modem", index));
        m_Skipped.insert(index);
        index = ListIndex();
        reading =
            index > 0 && m_Skipped.count(index) == 0 ? ReadMessage(index, number, text) : Reading::kFailed;
    }
    if (reading == Reading::kRead) {
        const std::string print = Fingerprint(index, number, text);
        if (m_StoredNotDeleted.count(print) != 0) {
            // Stored before; only its delete is still due. The fetch ends here either way, so a
            // delete that keeps failing cannot hold the cycle.
            if (DeleteMessage(index)) {
                m_StoredNotDeleted.erase(print);
            }
        } else {
            m_bHeld = true;
            m_nHeldIndex = index;
            m_strHeldNumber = number;
            m_strHeldText = text;
            mobile = number;
            message = text;
            have = true;
        }
    }
    m_Port.Unlock();
    return have;
}

void CCDMAModemMessagePoller::ConfirmMessage(bool stored) {
    // A held message that was not stored stays held.
    if (!m_bHeld || !stored) {
        return;  // not stored: offered again by the next fetch
    }
    m_bHeld = false;
    bool deleted = false;
    if (m_Port.IsOpen() && m_Port.Lock() == ModemPort::Read::kLine) {
        deleted = DeleteMessage(m_nHeldIndex);
        m_Port.Unlock();
    }
    // The fingerprint makes the next fetch that lists this index, number and text delete it
    // instead of offering it again.
    if (!deleted) {
        m_Port.Log(
            Format("\n Stored message %d not deleted from the modem; it is not stored again", m_nHeldIndex));
        m_StoredNotDeleted.insert(Fingerprint(m_nHeldIndex, m_strHeldNumber, m_strHeldText));
    }
}

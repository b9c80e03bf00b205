/*
 * Lists the messages stored in a GSM modem on a COM port and hands them out one at a time,
 * deleting each from the modem only once the poll thread confirms it was stored. PrepareModem runs
 * InitModem (reset and init strings, once per initialised port) and then QueryStorages (the
 * storage names, once per receiver). FetchMessage serves the held entry, then what is left of
 * m_ReceivedList, and only when both are spent takes the port lock to have ListMessages select the
 * next storage, choose PDU or text mode and feed each listed entry through FinishEntry into the
 * list. ConfirmMessage deletes the held entry or keeps it for the next fetch; a delete that fails
 * leaves the entry's fingerprint in m_StoredNotDeleted, so TakeNextEntry deletes it instead of
 * handing it out when a later listing shows it again.
 */
#include "pollserver/pollers/gsm_modem_message_poller.h"

#include <algorithm>

#include "common/debug_log.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/format.h"
#include "platform/timing_profile.h"
#include "pollserver/pollers/text_mode_listing.h"

namespace {

namespace RL = RegistryLayout;

// A plain substring test: in text mode the status check with "REC" matches both "REC UNREAD" and
// "REC READ".
bool Holds(const std::string& line, const char* part) {
    return line.find(part) != std::string::npos;
}

}  // namespace

CGSMModemMessagePoller::CGSMModemMessagePoller(CDebugLog* log)
    : CModemMessagePoller(log, RL::Channel::kGSMModem) {}

bool CGSMModemMessagePoller::PrepareModem() {
    return InitModem() && QueryStorages();
}

void CGSMModemMessagePoller::Disconnect() {
    // The unsolicited tracker is cleared only when Release returns true, so a pending unsolicited
    // line waiting for the line it announced is not paired with a line read on a later connection.
    if (m_Port.Release(true)) {
        m_Unsolicited.Forget();
    }
}

bool CGSMModemMessagePoller::SkipUnsolicited(const std::string& line) {
    // Take both classifies the line and records it, so an announcing line makes the line after it
    // come back as not kOther too; true tells the caller the line is no part of the answer.
    if (m_Unsolicited.Take(line) == UnsolicitedLines::Line::kOther) {
        return false;
    }
    m_Port.Log("\n Unsolicited line not kept by the receiver: " + ModemBytesForLog(line));
    return true;
}

CGSMModemMessagePoller::Answer CGSMModemMessagePoller::WaitForOKorERROR(const std::string& pattern,
                                                                        std::vector<std::string>* lines) {
    for (;;) {
        std::string line;
        const ModemPort::Read read = m_Port.ReadLine(line, Timing(ModemPort::kLineWait));
        // The port has already dropped the over-long line; the answer it belongs to is still read
        // up to its final result code.
        if (read == ModemPort::Read::kOverLong) {
            continue;  // logged by the port; the answer goes on
        }
        // A timeout or a stop gives kNone, which every caller takes as no answer at all, unlike
        // ERROR.
        if (read != ModemPort::Read::kLine) {
            m_Port.Log("\n Read at COM returned NULL");
            return Answer::kNone;
        }
        m_Port.Log("data has been read from COM Port = " + ModemBytesForLog(line));
        if (SkipUnsolicited(line)) {
            continue;
        }
        // FinalResult judges the whole line, so a line that merely contains "OK" or "ERROR" does
        // not end the answer.
        const ModemFinal final = ModemPort::FinalResult(line);
        if (final == ModemFinal::kOK) {
            return Answer::kOK;
        }
        if (final == ModemFinal::kError) {
            return Answer::kError;
        }
        // Lines are collected only when both a pattern and a vector are given; QueryStorages
        // passes "CPMS" and reads the first one collected.
        if (!pattern.empty() && lines != nullptr && Holds(line, pattern.c_str())) {
            lines->push_back(line);
        }
    }
}

CGSMModemMessagePoller::Answer CGSMModemMessagePoller::Command(const std::string& command,
                                                               const std::string& pattern,
                                                               std::vector<std::string>* lines) {
    m_Port.Log("Command: " + ModemBytesForLog(command));
    // A write that fails returns kNone without waiting for an answer.
    if (!m_Port.Write(command)) {
        return Answer::kNone;
    }
    return WaitForOKorERROR(pattern, lines);
}

bool CGSMModemMessagePoller::InitModem() {
    // The initialised flag lives on the port's comm object and is set only after the whole
    // sequence succeeds, so a failure anywhere before it makes the next attempt start again with
    // ATZ.
    if (m_Port.Comm()->IsPortInitialised() == 1) {
        return true;
    }
    // A modem left at its send prompt would take "ATZ" as message text.
    if (!m_Port.CancelTextEntry()) {
        return false;
    }
    m_Port.Log("before ATZ");
    const Answer reset = Command("ATZ\r");
    m_Port.Log("after ATZ");
    // Only OK lets initialisation go on; ERROR is logged, while no answer returns false without
    // that log line.
    if (reset != Answer::kOK) {
        if (reset == Answer::kError) {
            m_Port.Log("ERROR found in the data read");
        }
        return false;
    }
    for (const std::string& command : m_Port.InitStrings(RL::Receivers::kKey)) {
        // Only a missing answer aborts; an init string the modem answers with ERROR is passed over
        // and the next one is sent.
        if (Command(command + "\r") == Answer::kNone) {
            return false;
        }
    }
    m_Port.Comm()->SetPortInitialised(1);
    return true;
}

bool CGSMModemMessagePoller::QueryStorages() {
    // The flag is not cleared by Disconnect, so "AT+CPMS=?" runs once for the life of this
    // receiver object.
    if (m_bStoragesKnown) {
        return true;
    }
    std::vector<std::string> lines;
    const Answer answer = Command("AT+CPMS=?\r", "CPMS", &lines);
    if (answer == Answer::kNone) {
        m_Port.Log("\n Error in sending CPMS command");
        return false;
    }
    // It needs OK, at least one "+CPMS" line and a first line that ParseCPMSResponse accepts; a
    // failure leaves the flag unset, so the next PrepareModem asks again.
    if (answer != Answer::kOK || lines.empty() || !ParseCPMSResponse(lines.front(), m_Storages)) {
        m_Port.Log("\n Error in response to CPMS");
        return false;
    }
    m_bStoragesKnown = true;
    m_Port.Log("\n Successfully processed CPMS");
    return true;
}

bool CGSMModemMessagePoller::DeleteMessage(int index) {
    const Answer answer = Command(Format("AT+CMGD=%d\r", index));
    if (answer == Answer::kError) {
        m_Port.Log("\n read Buffer contains ERROR");
    } else if (answer == Answer::kNone) {
        m_Port.Log("Readbuffer contains NULL");
    }
    // Only OK counts as deleted; ERROR and no answer both return false, after logging different
    // lines.
    return answer == Answer::kOK;
}

bool CGSMModemMessagePoller::DeleteUnlocked(int index) {
    // The port must be open before the lock is tried; the lock is released whether or not the
    // delete succeeded.
    if (!m_Port.IsOpen() || m_Port.Lock() != ModemPort::Read::kLine) {
        m_Port.Log("\n Cannot get access to Serial Library Object");
        return false;
    }
    const bool deleted = DeleteMessage(index);
    m_Port.Unlock();
    return deleted;
}

std::string CGSMModemMessagePoller::Fingerprint(const CReceivedSMS& entry) {
    // For example storage "SM", index 5, "0123456789" and "Test 123" give "SM\n5\n0123456789\nTest
    // 123": the same index in another storage, or another message later stored at that index, is a
    // different key.
    return entry.Storage + '\n' + std::to_string(entry.Index) + '\n' + entry.Number + '\n' + entry.Text;
}

bool CGSMModemMessagePoller::TakeNextEntry(bool locked) {
    // Entries are popped until one is received and not already stored; every other one is deleted
    // on the way, with the lock the caller holds when `locked` is true, else taking it for each
    // delete.
    while (!m_ReceivedList.empty()) {
        std::unique_ptr<CReceivedSMS> entry = std::move(m_ReceivedList.front());
        m_ReceivedList.pop_front();
        const auto stored = m_StoredNotDeleted.find(Fingerprint(*entry));
        if (entry->Received && stored == m_StoredNotDeleted.end()) {
            m_Held = std::move(entry);
            m_bOfferAgain = false;
            return true;
        }
        // A stored outgoing message, or one already stored whose delete failed before: only deleted.
        const bool deleted = locked ? DeleteMessage(entry->Index) : DeleteUnlocked(entry->Index);
        // A remembered entry is forgotten only after its delete succeeds, so one whose delete
        // fails again is still skipped by the next listing.
        if (deleted && stored != m_StoredNotDeleted.end()) {
            m_StoredNotDeleted.erase(stored);
        }
    }
    return false;
}

bool CGSMModemMessagePoller::FetchMessage(std::string& mobile, std::string& message,
                                          std::string& /*reserved*/, int /*reserved_number*/) {
    if (!MayFetch()) {
        return false;
    }
    // An entry confirmed with false is handed out again before anything new; the rest of the list
    // is served without holding the lock, and only a spent list leads to a new listing under the
    // lock.
    bool have = m_Held != nullptr || TakeNextEntry(false);
    if (!have) {
        if (m_Port.Lock() != ModemPort::Read::kLine) {
            m_Port.Log("\n Cannot get access to Serial Library Object");
            return false;
        }
        // ListMessages may succeed with an empty list, for example an empty storage; TakeNextEntry
        // then returns false and so does the fetch.
        have = ListMessages() && TakeNextEntry(true);
        m_Port.Unlock();
    }
    if (!have) {
        return false;
    }
    mobile = m_Held->Number;
    message = m_Held->Text;
    m_bOfferAgain = false;
    return true;
}

void CGSMModemMessagePoller::ConfirmMessage(bool stored) {
    if (m_Held == nullptr) {
        return;
    }
    // The entry stays in m_Held, so the next FetchMessage returns the same number and text, also
    // after a Disconnect and Connect of this object, without a new listing.
    if (!stored) {
        m_bOfferAgain = true;  // offered again by the next fetch
        return;
    }
    if (!DeleteUnlocked(m_Held->Index)) {
        m_Port.Log(
            Format("\n Stored message %d not deleted from the modem; it is not stored again", m_Held->Index));
        m_StoredNotDeleted.insert(Fingerprint(*m_Held));
    }
    // The entry is released whether its delete succeeded or was remembered.
    m_Held.reset();
}

bool CGSMModemMessagePoller::ListMessages() {
    if (!m_Port.IsOpen()) {
        return false;
    }
    // Entries left over from an earlier listing are dropped; they are still in the modem and are
    // listed again.
    m_ReceivedList.clear();
    // With two or more storages each listing selects the next one in turn, wrapping: for
    // {"SM","ME"} the listings go SM, ME, SM. With one no select is sent; with none m_strStorage
    // keeps what it held before.
    if (m_Storages.size() > 1) {
        if (m_nNextStorage >= m_Storages.size()) {
            m_nNextStorage = 0;
        }
        m_strStorage = m_Storages[m_nNextStorage++];
        if (Command("AT+CPMS=\"" + m_strStorage + "\"\r") != Answer::kOK) {
            return false;
        }
    } else if (m_Storages.size() == 1) {
        m_strStorage = m_Storages.front();
    }
    // PDU mode is tried first; ERROR switches to text mode, while no answer ends the listing.
    const Answer format = Command("AT+CMGF=0\r");
    if (format == Answer::kNone) {
        m_Port.Log("Error reading response to format command.");
        return false;
    }
    const bool pdu_mode = format == Answer::kOK;
    bool lengths = false;
    if (!pdu_mode) {
        const Answer text = Command("AT+CMGF=1\r");
        if (text == Answer::kNone) {
            m_Port.Log("Error reading response to format command.");
        }
        // Text mode refused with ERROR also ends the listing, though only the missing answer is
        // logged.
        if (text != Answer::kOK) {
            return false;
        }
        // Each text's length in its header tells the text from the modem's own lines; a modem that
        // refuses it is read by lines.
        const Answer header_lengths = Command("AT+CSDH=1\r");
        if (header_lengths == Answer::kNone) {
            m_Port.Log("Error reading response to AT+CSDH=1.");
            return false;
        }
        lengths = header_lengths == Answer::kOK;
    }
    if (!m_Port.Pause(Timing(kLinePause))) {
        return false;
    }
    // In PDU mode stat 4 asks for all messages, whatever their status, as "ALL" does in text mode.
    const std::string command = pdu_mode ? "AT+CMGL=4\r" : "AT+CMGL=\"ALL\"\r";
    m_Port.Log("Command: " + ModemBytesForLog(command));
    if (!m_Port.Write(command)) {
        m_Port.Log("Modem does not respond to write");
        return false;
    }
    m_Port.Log("Command Accepted by Modem");
    const bool complete = pdu_mode ? ReadListing() : ReadTextListing(lengths);
    m_Port.Log("Processing Done");
    // Entries read before a listing broke off are real messages still in the modem: kept.
    return complete || !m_ReceivedList.empty();
}

bool CGSMModemMessagePoller::ReadListing() {
    // A header or a final result code closes the entry being read and hands it to FinishEntry; the
    // PDU lines after a header are appended to it.
    std::string entry;  // the header line, CR, then the entry's PDU
    bool in_entry = false;
    bool over_long = false;
    for (;;) {
        std::string line;
        const ModemPort::Read read = m_Port.ReadLine(line, Timing(ModemPort::kLineWait));
        if (read == ModemPort::Read::kOverLong) {
            // Outside an entry this sets the flag to false, so the stray line affects nothing;
            // inside one only that entry is skipped.
            over_long = in_entry;  // the entry it belongs to is skipped alone
            continue;
        }
        if (read != ModemPort::Read::kLine) {
            m_Port.Log("Modem Responded with a null buffer");
            // The unfinished entry is logged but not parsed; entries finished before stay in
            // m_ReceivedList.
            if (in_entry) {
                m_Port.Log("\n Listing entry left unread: " + ModemBytesForLog(entry.substr(0, 80)));
            }
            return false;
        }
        // A PDU line looks like no unsolicited line.
        if (SkipUnsolicited(line)) {
            continue;
        }
        const ModemFinal final = ModemPort::FinalResult(line);
        const bool header = line.rfind("+CMGL:", 0) == 0;
        if (final != ModemFinal::kNone || header) {
            if (in_entry) {
                FinishEntry(entry, true, over_long);
            }
            if (final == ModemFinal::kOK) {
                return true;
            }
            if (final == ModemFinal::kError) {
                m_Port.Log("\n Listing refused: " + ModemBytesForLog(line));
                return false;
            }
            entry = line + '\r';
            in_entry = true;
            // A header alone longer than kMaxEntry already marks the entry skipped.
            over_long = entry.size() > kMaxEntry;
            continue;
        }
        if (!in_entry) {
            m_Port.Log("\n Line outside a listing entry skipped: " + ModemBytesForLog(line));
            continue;
        }
        // Once over, further lines are dropped, so the entry never grows past about kMaxEntry plus
        // one line; a header of 15 bytes, CR and a 1100-character PDU make 1116 > 1024, so the
        // entry is skipped.
        if (!over_long) {
            entry += line;  // a PDU is one hex run
            over_long = entry.size() > kMaxEntry;
        }
    }
}

bool CGSMModemMessagePoller::ReadTextListing(bool lengths) {
    TextModeListing listing(m_Port, m_Unsolicited, kMaxEntry, lengths);
    const TextModeListing::End end = listing.Read([this](const TextModeListing::Entry& entry) {
        // Each text entry reaches FinishEntry in the same header, CR, text shape as a PDU entry;
        // only an end with OK counts as a complete listing.
        FinishEntry(entry.header + '\r' + entry.text, false, entry.over_long);
    });
    return end == TextModeListing::End::kOK;
}

void CGSMModemMessagePoller::FinishEntry(const std::string& entry, bool pdu_mode, bool over_long) {
    // A skipped entry is never added to the list, so it is never deleted and stays in the modem.
    if (over_long) {
        m_Port.Log(Format("\n Listing entry longer than %d bytes skipped: ", static_cast<int>(kMaxEntry)) +
                   ModemBytesForLog(entry.substr(0, 80)));
        return;
    }
    m_Port.Log("Parsing: " + ModemBytesForLog(entry));
    std::string status;
    std::unique_ptr<CReceivedSMS> record =
        ParseResponce(pdu_mode ? entry : entry + '\r', pdu_mode, status, *this, m_Port.DebugLog());
    if (record == nullptr) {
        m_Port.Log("Error Parsing: " + ModemBytesForLog(entry));
        return;
    }
    // Received can only be narrowed here: in PDU mode to stat "0" or "1" (received unread or
    // read), in text mode to a status holding "REC"; any other parsed entry, such as a stored
    // outgoing one, is deleted without being handed out.
    if (record->Received) {
        record->Received = pdu_mode ? (status == "0" || status == "1") : Holds(status, "REC");
    }
    // The storage name takes part in the fingerprint of a failed delete.
    record->Storage = m_strStorage;
    m_ReceivedList.push_back(std::move(record));
}

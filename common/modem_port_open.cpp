// modem_port_open.cpp: the modem port's way onto the port and off it: the port lock, the open (the
// one port the serial library drives), the init strings, the close, and the ESC that cancels a text
// entry left open.
#include "common/modem_port.h"

#include <algorithm>
#include <chrono>

#include "common/peer_quote.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/format.h"
#include "platform/timing_profile.h"

namespace {

namespace Layout = RegistryLayout;
using OpenStepClock = std::chrono::steady_clock;

// One try for the port lock: how late a stop is seen while another channel holds it.
constexpr std::uint32_t kLockSlice = 200;
// Longest single sleep while the answer to ESC is awaited: a stop is seen at the latest this late.
constexpr Milliseconds kLongestEscAnswerSleep{500};

}  // namespace

// Takes the serial library's lock in tries of kLockSlice ms. When honour_stop is set, it checks
// for a stop before each try. A limit of zero or less never times out, so the wait ends only on
// the lock, a stop or a refusal. A positive limit is checked only after a failed try, so the wait
// can run up to one slice past it.
ModemPort::Read ModemPort::Lock(Milliseconds limit, bool honour_stop) {
    CSerialLibraryObject* comm = Comm();
    if (comm == nullptr) {
        return Read::kFailed;
    }
    const auto end = OpenStepClock::now() + limit;
    for (;;) {
        if (honour_stop && Stopped()) {
            return Read::kStopped;
        }
        const auto tried = OpenStepClock::now();
        if (comm->Lock(kLockSlice) == 1) {
            return Read::kLine;
        }
        // A try that came back in under half a slice (100 ms) did not wait for the lock at all, so
        // it is read as a refusal rather than as the lock being busy.
        if (OpenStepClock::now() - tried < std::chrono::milliseconds(kLockSlice / 2)) {
            return Read::kFailed;  // refused at once: the lock cannot be reached, waiting will not help
        }
        if (limit.count() > 0 && OpenStepClock::now() >= end) {
            return Read::kTimeout;
        }
    }
}

void ModemPort::Unlock() {
    if (Comm() != nullptr) {
        Comm()->Unlock();
    }
}

// Clears the echo, drop and text-entry state before anything else, so nothing from an earlier open
// or a refused one carries over. Returns 0 on success, or kPortOpenFailed or kPortSettingsFailed.
int ModemPort::Open(int port, const std::string& params) {
    CSerialLibraryObject* comm = Comm();
    m_strPending.clear();
    m_strEcho.clear();
    m_nEchoAt = 0;
    m_bEchoBegun = false;
    m_Echo = Echo::kUnknown;
    m_bDropping = false;
    m_nDropped = 0;
    m_bTextEntryCancelled = false;
    m_bAnswerDue = false;
    m_bOtherPortOpen = false;
    m_strOpenFailure.clear();
    // The number must fit the short that OpenPort takes.
    if (port < 0 || port > 0x7FFF) {
        m_strOpenFailure = Format("%d is not a COM port number", port);
        return kPortOpenFailed;
    }
    // The library drives one port and answers an open of any other with it: this channel would talk
    // to another channel's modem.
    if (const int driven = comm->OpenPortNumber(); driven != 0 && driven != port) {
        m_bOtherPortOpen = true;
        m_strOpenFailure = Format(
            "COM%d is not opened: the serial library drives one port and has COM%d open; sending and "
            "receiving share one modem, so Feeders and Receivers need the same Port",
            port, driven);
        Log("\n " + m_strOpenFailure);
        return kPortOpenFailed;
    }
    // Reached only when the library drives no port yet (OpenPortNumber gave 0) or already drives
    // this same one.
    if (comm->OpenPort(static_cast<short>(port)) != 1) {
        NoteOpenFailure(comm, "the port did not open");
        return kPortOpenFailed;
    }
    // Set before the settings are applied, so that the Close below really closes the port when
    // they are refused.
    m_bOpen = true;
    if (comm->SetConnectParameter(params.c_str()) != 1) {
        NoteOpenFailure(comm, "the port settings were refused");
        Close();
        return kPortSettingsFailed;
    }
    // Bytes already waiting on the line are read once and dropped, so the first answer read
    // belongs to a command sent after the open.
    if (Gather() > 0) {
        Log("\n Stale bytes on the port discarded: " + ModemBytesForLog(m_strPending));
    }
    m_strPending.clear();
    return 0;
}

// Prefers the library's own failure text, quoted and cut to kMaxFailureBytes. Falls back to
// `otherwise` when the library gives null or an empty string.
void ModemPort::NoteOpenFailure(CSerialLibraryObject* comm, const char* otherwise) {
    const char* said = comm->LastFailure();
    m_strOpenFailure =
        said != nullptr && *said != '\0' ? ModemBytesForLog(QuotePeer(said, kMaxFailureBytes)) : otherwise;
}

int ModemPort::OpenLogged(std::uint32_t port, const std::string& params) {
    Log("\n Setting Connect Parameter for COM = " + ModemBytesForLog(params));
    // Ports above 0x7FFF are clamped to 0x8000 so the int cast cannot wrap, and Open then refuses
    // them. For example, 70000 becomes 32768 and Open fails with "32768 is not a COM port number",
    // while the log line below still shows 70000.
    const int failed = Open(static_cast<int>(std::min<std::uint32_t>(port, 0x8000)), params);
    if (failed == kPortOpenFailed) {
        Log(Format("\n %d Port Open Fail", static_cast<int>(port)));
    }
    return failed;
}

// A port that is already open counts as connected, without taking the lock or running prepare.
// Otherwise the port is opened under the lock, and prepare, if given, runs while the lock is still
// held. Prepare returning false closes the port again. Once the lock is taken, it is released on
// every path.
bool ModemPort::ConnectReceiver(std::uint32_t port, const std::string& params,
                                const std::function<bool()>& prepare) {
    Log("\n Connecting with GSM Modem");
    m_strOpenFailure.clear();
    m_bOtherPortOpen = false;
    if (Comm() == nullptr) {
        Log("\n No Serial Comm object available.");
        m_strOpenFailure = BindFailure().empty() ? std::string(kNoSerialLibrary) : BindFailure();
        return false;
    }
    if (IsOpen()) {
        return true;
    }
    if (Lock() != Read::kLine) {
        Log("\n Cannot get access to Serial Library Object");
        m_strOpenFailure = "the port lock was not taken";
        return false;
    }
    const int failed = OpenLogged(port, params);
    const bool connected = failed == 0 && (!prepare || prepare());
    if (failed == 0 && !connected) {
        m_strOpenFailure = "the modem did not answer as expected";
        Close();
    }
    if (connected) {
        Log("\n Returning Connected Successfully");
    }
    Unlock();
    return connected;
}

// Reads the numbered init values of the channel's GSM modem key, counting from 0 and stopping at
// the first value that reads as empty, so a value after a gap is never read. A value holding any
// byte below 0x20 or 0x7F, such as an embedded CR, is logged and skipped, and the count still
// moves past it.
std::vector<std::string> ModemPort::InitStrings(const std::string& channels) const {
    std::vector<std::string> strings;
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (key.OpenKey(std::string(Layout::kRoot) + "\\" + channels) &&
        key.OpenSubKey(Layout::Channel::kGSMModem)) {
        for (int i = 0;; ++i) {
            const std::string value = key.QueryStringValue(Format(Layout::Channel::kInitStringFormat, i));
            if (value.empty()) {
                break;
            }
            if (std::any_of(value.begin(), value.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
                Log("\n Init string skipped: it holds control characters: " + ModemBytesForLog(value));
                continue;
            }
            strings.push_back(value);
        }
    }
    key.CloseSubKey();
    key.CloseKey();
    return strings;
}

// Returns false if the port was not open or the lock was not had within kCloseLockWait. Stops are
// ignored while waiting for the lock, so a stopping channel still gets its port closed.
bool ModemPort::Release(bool announce) {
    if (!m_bOpen || Comm() == nullptr) {
        return false;
    }
    if (announce) {
        Log("\n Closing Port");
    }
    if (Lock(Timing(kCloseLockWait), false) != Read::kLine) {
        Log("\n Cannot get access to Serial Library Object");
        return false;
    }
    Close();
    Unlock();
    return true;
}

// If an answer was still due, the exchange is marked as broken off before the port goes, so a
// later CancelTextEntry sends ESC. The echo, drop and text-entry state is reset for the next Open;
// the open failure text is left as it is.
void ModemPort::Close() {
    if (m_bOpen && m_bAnswerDue) {
        ExchangeBrokeOff();
    }
    if (m_bOpen && Comm() != nullptr) {
        Comm()->ClosePort();
    }
    m_bOpen = false;
    m_bAnswerDue = false;
    m_bDropping = false;
    m_nDropped = 0;
    m_bTextEntryCancelled = false;
    if (!m_strPending.empty()) {
        Log("\n Unread bytes dropped with the port: " + ModemBytesForLog(m_strPending));
    }
    m_strPending.clear();
    m_strEcho.clear();
    m_nEchoAt = 0;
    m_bEchoBegun = false;
    m_Echo = Echo::kUnknown;
}

// The flag lives in the serial library object rather than in this ModemPort, so it outlives the
// close and is seen by CancelTextEntry after the next open through the same library. It is set and
// logged only when it is not already set.
void ModemPort::ExchangeBrokeOff() {
    if (Comm() != nullptr && Comm()->TextEntryMayBeOpen() == 0) {
        Log("\n The exchange broke off: the modem's next initialisation begins with ESC");
        Comm()->SetTextEntryMayBeOpen(1);
    }
}

// Sends ESC at most once per open, because Open and Close clear m_bTextEntryCancelled, and only
// while the library's flag says a text entry may be open. Pending bytes are dropped before the
// ESC, and whatever answers it is dropped too. The library flag is cleared only on success, so a
// stop, a read failure or a write failure leaves it set and the next call sends ESC again.
bool ModemPort::CancelTextEntry() {
    if (m_bTextEntryCancelled) {
        return true;
    }
    if (Comm() == nullptr || !m_bOpen) {
        return false;
    }
    if (Comm()->TextEntryMayBeOpen() == 0) {
        m_bTextEntryCancelled = true;  // no exchange broke off since one was cancelled: none is open
        return true;
    }
    // Nothing is expected back: what comes now is the answer to the ESC, or nothing.
    m_strEcho.clear();
    m_nEchoAt = 0;
    m_bEchoBegun = false;
    if (Gather() < 0) {
        return false;
    }
    if (!m_strPending.empty()) {
        Log("\n Stale bytes on the port discarded: " + ModemBytesForLog(QuotePeer(m_strPending)));
        m_strPending.clear();
    }
    Log("\n Writing ESC: a text entry left open is cancelled, never sent");
    if (Comm()->WriteString("\x1B") != 1) {
        return false;
    }
    // The wait for the answer ends at the first of these: a line that FinalResult recognises, more
    // than kMaxLine pending bytes, `wait` passing without a new byte, or kLineWait in all.
    const Milliseconds wait = Timing(kCancelAnswerWait);
    const auto end = OpenStepClock::now() + Timing(kLineWait);
    auto last_byte = OpenStepClock::now();
    for (bool answered = false;;) {
        if (StopEndsWait()) {
            m_strPending.clear();
            return false;
        }
        const int n = Gather();
        if (n < 0) {
            return false;
        }
        const auto now = OpenStepClock::now();
        if (n > 0) {
            last_byte = now;
        }
        // Rescans every complete line in the buffer on each pass. A trailing part with no CR or LF
        // is not judged until its terminator arrives, and the empty piece between a CR and its LF
        // is passed to FinalResult as well.
        for (std::size_t start = 0, stop = 0;
             (stop = m_strPending.find_first_of("\r\n", start)) != std::string::npos; start = stop + 1) {
            answered = answered || FinalResult(m_strPending.substr(start, stop - start)) != ModemFinal::kNone;
        }
        if (answered || m_strPending.size() > kMaxLine || now - last_byte >= wait || now >= end) {
            break;
        }
        // Asleep until a byte comes or the time is up.
        const auto left = std::min(last_byte + wait, end) - now;
        const auto slice = std::min(std::chrono::ceil<Milliseconds>(left), kLongestEscAnswerSleep);
        if (Comm()->WaitForBytes(static_cast<std::uint32_t>(slice.count())) < 0) {
            return false;
        }
    }
    Log(m_strPending.empty() ? std::string("\n No answer to ESC")
                             : "\n Answer to ESC dropped: " + ModemBytesForLog(QuotePeer(m_strPending)));
    m_strPending.clear();
    m_bTextEntryCancelled = true;
    Comm()->SetTextEntryMayBeOpen(0);
    return true;
}

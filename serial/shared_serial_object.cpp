// shared_serial_object.cpp: the serial library object.
#include "serial/shared_serial_object.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/format.h"
#include "platform/timing_profile.h"
#include "serial/quenbridge_log.h"

namespace {

// Both limits go through Timing, so a test's ScopedTimingScale shrinks them: at 0.001, 60 000 ms
// becomes 60 ms.
constexpr Milliseconds kLineIdleLimit{60000};    // ReadLine: silence after which it gives up
constexpr Milliseconds kWriteStallLimit{60000};  // WriteString: a device that takes no byte for this long
constexpr DWORD kQueueSize = 200;
// These are the events WaitEvent can wake for. ReadLine and WaitForBytes act only on kRxChar and
// kError, and any other event wakes them with nothing to do.
constexpr DWORD kConfiguredEvents = SerialEvent::kRxChar | SerialEvent::kCts | SerialEvent::kDsr |
                                    SerialEvent::kRlsd | SerialEvent::kBreak | SerialEvent::kError |
                                    SerialEvent::kRing;  // 0x1F9
// ReadLine logs a partial line when it reaches kBlockSize - 1 bytes and again after every further
// kBlockGrowth bytes: 511, 767, 1023 and so on.
constexpr std::size_t kBlockSize = 512;
constexpr std::size_t kBlockGrowth = 256;
constexpr int kMaxPortNumber = 9999;

using SteadyClock = std::chrono::steady_clock;

void SerialObjectLog(const std::string& text) {
    QuenbridgeLog().Write(text);
}

// Strips spaces and tabs at both ends only. An all-blank field becomes empty, which the later
// checks read as a field left out.
std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Only 1 to 10 decimal digits reach strtoll, so no sign, blank or overflow does, and the value
// must then lie in 1..maximum. "0" fails, and so does an 11-digit text.
bool ParseNumber(const std::string& text, long long maximum, long long& value) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::strtoll(text.c_str(), nullptr, 10);
    return value >= 1 && value <= maximum;
}

// A heap copy the caller frees with FreeSerialLine.
char* HeapCopy(const std::string& text) {
    char* block = static_cast<char*>(std::malloc(text.size() + 1));
    if (block != nullptr) {
        std::memcpy(block, text.c_str(), text.size() + 1);
    }
    return block;
}

}  // namespace

// Splits on every comma, so "" gives one empty field and fields[0] always exists. Fields past the
// fifth are never looked at, and settings is written only on success.
bool ParsePortSettings(const std::string& text, PortSettings& settings, std::string& error) {
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
        const std::size_t comma = text.find(',', at);
        fields.push_back(Trim(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
        if (comma == std::string::npos) {
            break;
        }
        at = comma + 1;
    }
    PortSettings parsed;
    long long number = 0;
    // Baud is only range-checked here: a rate such as 12345 passes, and its refusal comes later,
    // from the port's Setup.
    if (!ParseNumber(fields[0], 4000000, number)) {
        error = "no bits per second";
        return false;
    }
    parsed.Baud = static_cast<DWORD>(number);
    if (fields.size() < 2 || !ParseNumber(fields[1], 8, number) || number < 5) {
        error = "no data bits (5 to 8)";
        return false;
    }
    parsed.DataBits = static_cast<int>(number);
    if (fields.size() > 2 && !fields[2].empty()) {
        const unsigned char letter = static_cast<unsigned char>(fields[2][0]);
        // A word such as "None" or a digit such as "1" is an error, not a parity.
        if (fields[2].size() != 1 || !std::isalpha(letter)) {
            error = "no parity letter";
            return false;
        }
        // Any letter is taken; only these five give a parity.
        const char* letters = "NOEMS";
        const char* found = std::strchr(letters, std::toupper(letter));
        if (found == nullptr) {
            parsed.Parity = CSerial::kParityNone;
            parsed.Remark = "parity letter " + fields[2] + " is none of N, O, E, M, S: no parity";
        } else {
            // The letter's index in "NOEMS" is the parity code stored: N 0, O 1, E 2, M 3, S 4.
            parsed.Parity = static_cast<int>(found - letters);
        }
    }
    if (fields.size() > 3 && !fields[3].empty()) {
        if (fields[3] == "1") {
            parsed.StopBits = CSerial::kStopOne;
        } else if (fields[3] == "1.5") {
            parsed.StopBits = CSerial::kStopOneAndHalf;
        } else if (fields[3] == "2") {
            parsed.StopBits = CSerial::kStopTwo;
        } else {
            error = "stop bits not 1, 1.5 or 2";
            return false;
        }
    }
    if (fields.size() > 4 && !fields[4].empty()) {
        // Only the first character counts, so "Hard" means hardware. Any letter but H or S leaves
        // handshaking off, with no error and no remark.
        const char flow = fields[4][0];
        if (flow == 'H' || flow == 'h') {
            parsed.Handshake = CSerial::kHandshakeHardware;
        } else if (flow == 'S' || flow == 's') {
            parsed.Handshake = CSerial::kHandshakeSoftware;
        }
    }
    settings = parsed;
    return true;
}

CSharedSerialObject::CSharedSerialObject() = default;

CSharedSerialObject::~CSharedSerialObject() {
    if (m_Serial.IsOpen()) {
        m_Serial.Close();  // whatever the open count: the object is going
    }
}

// Reads byte by byte through ReadBytes, so it needs a configured port, until a CR ends a line
// holding something besides whitespace. It returns that line with its CR and without leading
// blanks, as a malloc'd copy. It returns null on a read error, a hang-up, kMaxLineBytes bytes
// without a CR, or the idle limit passing with no byte, and any partial line is then lost.
char* CSharedSerialObject::ReadLine() {
    const Milliseconds idle_limit = Timing(kLineIdleLimit);
    std::string line;
    // The idle limit counts from the last byte received, not from the call, so a steady trickle
    // never times out.
    auto last_byte = SteadyClock::now();
    std::size_t logged_at = kBlockSize - 1;  // the partial line is logged each time the block would grow
    for (;;) {
        char byte = 0;
        const int n = ReadBytes(&byte, 1, 0);
        if (n < 0) {
            return nullptr;
        }
        if (n == 1) {
            last_byte = SteadyClock::now();
            line.push_back(byte);
            if (byte == '\r') {
                // Trace of "\r\nOK\r\n": the first CR gives "\r", which is all blank and cleared.
                // Then "\nOK\r" starts at index 1 and returns "OK\r". The trailing "\n" stays
                // queued as a leading blank of the next line.
                const std::size_t start = line.find_first_not_of(" \t\n\v\f\r");
                if (start == std::string::npos) {
                    line.clear();  // only blanks: start again
                    continue;
                }
                line.erase(0, start);
                SerialObjectLog(Format("\n Read From COM Port : %s", line.c_str()));
                return HeapCopy(line);
            }
            if (line.size() >= logged_at) {
                SerialObjectLog(Format("\n Read From COM Port : %s", line.c_str()));
                logged_at += kBlockGrowth;
            }
            // Checked after each byte, so exactly kMaxLineBytes bytes are dropped and whatever
            // follows begins the next call's line.
            if (line.size() >= kMaxLineBytes) {
                SerialObjectLog(
                    Format("\n Read From COM Port : no CR in %zu bytes, line dropped", line.size()));
                return nullptr;
            }
            continue;
        }
        const auto idle = std::chrono::duration_cast<Milliseconds>(SteadyClock::now() - last_byte);
        if (idle > idle_limit) {
            return nullptr;
        }
        // The +1 makes a full wait end past the limit, so the next pass returns. Without it, idle
        // equal to the limit would loop on 0 ms waits. At idle 0 the wait is 60 001 ms.
        const DWORD wait = static_cast<DWORD>((idle_limit - idle).count()) + 1;
        const long waited = m_Serial.WaitEvent(wait);
        if (waited != SerialError::kSuccess && waited != SerialError::kTimeout) {
            return nullptr;
        }
        if ((m_Serial.GetEventsSeen() & SerialEvent::kError) != 0 &&
            (m_Serial.GetEventsSeen() & SerialEvent::kRxChar) == 0) {
            return nullptr;  // the device hung up: nothing more will come
        }
    }
}

// SetConnectParameter sets kReadNonBlocking, so 0 means nothing was waiting and -1 means a refused
// call or a failed read.
int CSharedSerialObject::ReadBytes(char* buffer, unsigned int count, std::uint32_t /*timeout*/) {
    if (buffer == nullptr || count == 0 || !m_Serial.IsOpen() || !m_bConfigured) {
        return -1;
    }
    std::size_t read = 0;
    if (m_Serial.Read(buffer, count, &read) != SerialError::kSuccess) {
        return -1;
    }
    return static_cast<int>(read);
}

int CSharedSerialObject::WriteString(const char* text) {
    if (text == nullptr || !m_Serial.IsOpen() || !m_bConfigured) {
        return 0;
    }
    const std::size_t length = std::strlen(text);
    const DWORD stall_limit = static_cast<DWORD>(Timing(kWriteStallLimit).count());
    // A write that reports success but moves no byte counts as a failure, so the loop can't spin.
    // The text is logged once all of it went out; an empty text skips the loop and returns 1.
    for (std::size_t done = 0; done < length;) {
        std::size_t written = 0;
        if (m_Serial.Write(text + done, length - done, &written, stall_limit) != SerialError::kSuccess ||
            written == 0) {
            return 0;
        }
        done += written;
    }
    SerialObjectLog(Format("\n Written To COM Port : %s", text));
    return 1;
}

int CSharedSerialObject::SetConnectParameter(const char* settings_text) {
    m_strLastFailure.clear();
    if (!m_Serial.IsOpen()) {
        m_strLastFailure = "the port is not open";
        return 0;
    }
    // Any later text, even an invalid one, gets 1 without being parsed or applied.
    if (m_bConfigured) {
        return 1;  // settings stay until the last close
    }
    PortSettings settings;
    std::string error;
    const std::string text = settings_text == nullptr ? "" : settings_text;
    if (!ParsePortSettings(text, settings, error)) {
        SerialObjectLog(
            Format("\n SetConnectParameter - port settings \"%s\" refused: %s", text.c_str(), error.c_str()));
        m_strLastFailure = "port settings \"" + text + "\" refused: " + error;
        return 0;
    }
    if (!settings.Remark.empty()) {
        SerialObjectLog("\n SetConnectParameter - " + settings.Remark);
    }
    // Stops at the first nonzero result. Steps already taken stay on the port, but m_bConfigured
    // stays false, so reads and writes are refused and the next call tries again.
    if (m_Serial.Setup(settings.Baud, settings.DataBits, settings.Parity, settings.StopBits) != 0 ||
        m_Serial.SetupHandshaking(settings.Handshake) != 0 || m_Serial.SetMask(kConfiguredEvents) != 0 ||
        m_Serial.SetupReadTimeouts(CSerial::kReadNonBlocking) != 0) {
        m_strLastFailure = Format("%s did not take the port settings (error %ld)", m_szDeviceName.c_str(),
                                  m_Serial.GetLastError());
        return 0;
    }
    m_bConfigured = true;
    // New settings mean some channel has to initialise the modem again.
    m_bInitialised = 0;
    return 1;
}

void CSharedSerialObject::ClosePort() {
    if (m_nOpenCount == 0) {
        return;
    }
    // Only the last matching close ends the real open. m_bInitialised survives the close and is
    // cleared by the next real open.
    if (--m_nOpenCount == 0) {
        m_Serial.Close();
        m_bConfigured = false;
    }
}

int CSharedSerialObject::OpenPort(short port) {
    m_strLastFailure.clear();
    // Counted first, so a call on an already open port counts whatever number it names. The
    // failure paths below take the count back.
    ++m_nOpenCount;
    if (m_Serial.IsOpen()) {
        return 1;
    }
    if (port < 1 || port > kMaxPortNumber) {
        SerialObjectLog(Format("\n OpenPort - %d is not a COM port number", port));
        m_strLastFailure = Format("%d is not a COM port number", port);
        --m_nOpenCount;
        return 0;
    }
    // Port 3 gives "COM3"; port 12 gives "\\.\COM12", the form used from 10 up.
    m_szDeviceName = port < 10 ? Format("COM%d", port) : Format("\\\\.\\COM%d", port);
    if (m_Serial.Open(m_szDeviceName, kQueueSize, kQueueSize, true) != SerialError::kSuccess) {
        m_strLastFailure =
            m_Serial.GetOpenFailure().empty()
                ? Format("%s did not open (error %ld)", m_szDeviceName.c_str(), m_Serial.GetLastError())
                : m_Serial.GetOpenFailure();
        --m_nOpenCount;
        return 0;
    }
    m_bConfigured = false;
    m_bInitialised = 0;
    // m_nPort starts at 0, so the first real open always counts as another port.
    if (port != m_nPort) {
        m_bTextEntryMayBeOpen = true;  // another modem, whose state nothing here has seen
        m_nPort = port;
    }
    return 1;
}

void CSharedSerialObject::Unlock() {
    m_PortLock.Release();
}

int CSharedSerialObject::Lock(std::uint32_t timeout) {
    return m_PortLock.Acquire(timeout) ? 1 : 0;
}

int CSharedSerialObject::IsPortInitialised() {
    return m_bInitialised;
}

void CSharedSerialObject::SetPortInitialised(int /*initialised*/) {
    m_bInitialised = 1;
}

const char* CSharedSerialObject::LastFailure() {
    return m_strLastFailure.c_str();
}

int CSharedSerialObject::OpenPortNumber() {
    return m_Serial.IsOpen() ? m_nPort : 0;
}

// Sleeps in WaitEvent for up to timeout ms. Returns 1 on a character event, and 0 on time-out or
// when only other configured events woke it. Returns -1 when the port is not open or configured,
// when the wait fails, or on an error event without a character.
int CSharedSerialObject::WaitForBytes(std::uint32_t timeout) {
    if (!m_Serial.IsOpen() || !m_bConfigured) {
        return -1;
    }
    const long waited = m_Serial.WaitEvent(timeout);
    if (waited == SerialError::kTimeout) {
        return 0;
    }
    if (waited != SerialError::kSuccess) {
        return -1;
    }
    const DWORD seen = m_Serial.GetEventsSeen();
    if ((seen & SerialEvent::kRxChar) != 0) {
        return 1;
    }
    return (seen & SerialEvent::kError) != 0 ? -1 : 0;  // a hang-up: nothing more will come
}

int CSharedSerialObject::TextEntryMayBeOpen() {
    return m_bTextEntryMayBeOpen ? 1 : 0;
}

void CSharedSerialObject::SetTextEntryMayBeOpen(int may) {
    m_bTextEntryMayBeOpen = may != 0;
}

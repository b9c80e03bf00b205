// serial.cpp: the COM port class over termios and poll.
#include "serial/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/format.h"
#include "platform/instance_home.h"
#include "platform/system_error.h"
#include "serial/quenbridge_log.h"

namespace {

// Largest COM number accepted; a name carries one to four digits, so COM1 to COM9999.
constexpr long kMaxComNumber = 9999;

// Pairs a rate in bits per second with its termios constant; Setup looks a rate up by baud and
// GetBaudrate by constant.
struct SpeedEntry {
    DWORD baud;
    speed_t speed;
};
constexpr SpeedEntry kSpeeds[] = {{50, B50},         {75, B75},         {110, B110},        {134, B134},
                                  {150, B150},       {200, B200},       {300, B300},        {600, B600},
                                  {1200, B1200},     {1800, B1800},     {2400, B2400},      {4800, B4800},
                                  {9600, B9600},     {19200, B19200},   {38400, B38400},    {57600, B57600},
                                  {115200, B115200}, {230400, B230400}, {460800, B460800},  {500000, B500000},
                                  {576000, B576000}, {921600, B921600}, {1000000, B1000000}};

// Turns an errno into the SerialError code kept in m_nLastError; any errno not listed becomes
// kGenFailure, so callers see a small fixed set of codes.
long Win32Error(int error_number) {
    switch (error_number) {
        case 0:
            return SerialError::kSuccess;
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return SerialError::kFileNotFound;
        case EACCES:
        case EPERM:
        case EBUSY:
        case EWOULDBLOCK:
            return SerialError::kAccessDenied;
        case EBADF:
            return SerialError::kInvalidHandle;
        case EINVAL:
            return SerialError::kInvalidParameter;
        case EIO:
            return SerialError::kIoDevice;
        default:
            return SerialError::kGenFailure;
    }
}

void Log(const std::string& text) {
    QuenbridgeLog().Write(text);
}

// The end of a transfer's time limit (none for kInfinite), counted from when the transfer starts.
class Deadline {
public:
    // With kInfinite the end is set to now and never used, because PollSpan returns -1 before
    // reading it.
    explicit Deadline(DWORD timeout)
        : m_bLimited(timeout != CSerial::kInfinite),
          m_End(std::chrono::steady_clock::now() + std::chrono::milliseconds(m_bLimited ? timeout : 0)) {}

    // Milliseconds left, for poll: -1 without a limit.
    int PollSpan() const {
        if (!m_bLimited) {
            return -1;
        }
        // The remaining time is capped at one hour so that it fits poll's int; an expired deadline
        // gives 0, and poll then returns at once. Example: a 2500 ms limit with 1000 ms gone gives
        // 1500.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_End - std::chrono::steady_clock::now());
        return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60 * 60 * 1000));
    }

private:
    bool m_bLimited;
    std::chrono::steady_clock::time_point m_End;
};

// Lines of a modem that a device without them refuses (a pseudo-terminal has neither DTR nor RTS).
void RaiseDtrRts(int fd) {
    // The ioctl result is ignored, so a device that refuses these lines leaves the caller's
    // outcome unchanged.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);
}

// True when the device has hung up (the other side of a pseudo-terminal closed, a USB adapter pulled).
bool HungUp(int fd) {
    // A zero timeout makes poll only sample the state; a hang-up counts only when poll reports an
    // event that carries one of the error bits.
    pollfd state{fd, POLLIN, 0};
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

// Accepts COMn or \\.\COMn with n from 1 to 9999 and no leading zero; anything else gives an empty
// string, which Open reports as kFileNotFound. An entry dev/COMn under the instance path wins
// whenever lstat finds it, dangling links included; otherwise n maps to /dev/ttyS(n-1). Example:
// \\.\COM3 becomes COM3, then the instance entry dev/COM3 or /dev/ttyS2.
std::string ResolveComDevice(const std::string& name) {
    std::string rest = name;
    if (rest.rfind("\\\\.\\", 0) == 0) {
        rest = rest.substr(4);
    }
    // A length of 4 to 7 is COM plus one to four digits; the rest[3] test rejects COM0 and leading
    // zeros such as COM03.
    if (rest.size() < 4 || rest.size() > 7 || rest.compare(0, 3, "COM") != 0 ||
        rest.find_first_not_of("0123456789", 3) != std::string::npos || rest[3] == '0') {
        return "";
    }
    const long number = std::strtol(rest.c_str() + 3, nullptr, 10);
    if (number < 1 || number > kMaxComNumber) {
        return "";
    }
    const std::string link = InstancePath("dev/COM" + std::to_string(number));
    struct stat entry {};
    if (::lstat(link.c_str(), &entry) == 0) {
        return link;
    }
    return "/dev/ttyS" + std::to_string(number - 1);
}

CSerial::CSerial() {
    // Each port object opens the shared log unless an earlier one already has.
    OpenQuenbridgeLog();
}

CSerial::~CSerial() {
    // A port still open at destruction is logged and closed, which releases its descriptor and the
    // flock taken in Open.
    if (IsOpen()) {
        Log("\n CSerial::~CSerial - Serial port not closed.");
        Close();
    }
}

// Sets m_nLastError from errno; an errno of 0 still becomes kGenFailure, so a failure path never
// reports success.
long CSerial::Fail(int error_number, const char* text) {
    m_nLastError = Win32Error(error_number);
    if (m_nLastError == SerialError::kSuccess) {
        m_nLastError = SerialError::kGenFailure;
    }
    Log(text);
    return m_nLastError;
}

// Like Fail, but the numeric code is also logged; used for failed reads, writes and hang-ups.
long CSerial::FailTransfer(int error_number, const char* text) {
    Fail(error_number, text);
    Log(Format("\r\nError Code:%ld", m_nLastError));
    return m_nLastError;
}

// Clears the last error at the start of each public call; on a closed port it sets kInvalidHandle
// and logs the closed text.
bool CSerial::StartCall(const char* name, const char* closed) {
    m_nLastError = SerialError::kSuccess;
    if (!IsOpen()) {
        m_nLastError = SerialError::kInvalidHandle;
        Log(Format("\n CSerial::%s - %s", name, closed));
        return false;
    }
    return true;
}

// A finite timeout needs overlapped mode; without that mode only kInfinite is accepted, and any
// other value sets kInvalidFunction.
bool CSerial::TimeoutRefused(DWORD timeout, const char* name) {
    if (!m_bOverlapped && timeout != kInfinite) {
        m_nLastError = SerialError::kInvalidFunction;
        Log(Format("\n CSerial::%s - Overlapped I/O is disabled, specified parameters are illegal.", name));
        return true;
    }
    return false;
}

// The caller's count is zeroed first, so a refused transfer reports 0 bytes.
bool CSerial::TransferAllowed(const char* name, std::size_t* count, DWORD timeout) {
    if (count != nullptr) {
        *count = 0;
    }
    return StartCall(name) && !TimeoutRefused(timeout, name);
}

bool CSerial::ReadSettings(termios& settings, const char* name) {
    if (::tcgetattr(m_nFd, &settings) != 0) {
        const int error = errno;  // before the text is formatted
        Fail(error, Format("\n CSerial::%s - Unable to obtain DCB information.", name).c_str());
        return false;
    }
    return true;
}

bool CSerial::WriteSettings(const termios& settings, const char* name) {
    if (::tcsetattr(m_nFd, TCSANOW, &settings) != 0) {
        const int error = errno;  // before the text is formatted
        Fail(error, Format("\n CSerial::%s - Unable to set DCB information.", name).c_str());
        return false;
    }
    return true;
}

// Combines the open check with tcgetattr; on false, m_nLastError already holds the reason.
bool CSerial::QuerySettings(const char* name, termios& settings) {
    return StartCall(name) && ReadSettings(settings, name);
}

// Classifies one read or write result. Bytes moved are added to done and the loop goes on, and
// EINTR retries. EAGAIN or a result of 0 means wait. Any other error is logged and ends the
// transfer.
CSerial::TransferStep CSerial::Counted(long moved, std::size_t& done, const char* text) {
    if (moved > 0) {
        done += static_cast<std::size_t>(moved);
        return TransferStep::kAgain;
    }
    if (moved < 0 && errno == EINTR) {
        return TransferStep::kAgain;
    }
    if (moved < 0 && errno != EAGAIN) {
        FailTransfer(errno, text);
        return TransferStep::kFailed;
    }
    return TransferStep::kWait;
}

// Waits up to span ms and sets kTimeout without logging when nothing arrives. An EINTR poll
// returns true with nothing ready, so the caller just tries the transfer again. It is a hang-up,
// mapped to EIO, only when an error bit arrives without the awaited event.
bool CSerial::AwaitDevice(short events, int span, const char* wait_text, const char* hangup_text) {
    pollfd device{m_nFd, events, 0};
    const int ready = ::poll(&device, 1, span);
    if (ready < 0 && errno != EINTR) {
        Fail(errno, wait_text);
        return false;
    }
    if (ready == 0) {
        m_nLastError = SerialError::kTimeout;
        return false;
    }
    if ((device.revents & events) == 0 && (device.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        FailTransfer(EIO, hangup_text);
        return false;
    }
    return true;
}

// Resolves the name, opens the device and takes an exclusive flock; on any failure the reason is
// kept in m_strOpenFailure and the code is returned. On success it resets the event mask and read
// mode, then tries to put the line into raw mode, where failures are only logged.
long CSerial::Open(const std::string& device, DWORD in_queue, DWORD out_queue, bool overlapped) {
    m_nLastError = SerialError::kSuccess;
    m_strOpenFailure.clear();
    if (IsOpen()) {
        m_nLastError = SerialError::kAlreadyInitialized;
        Log("\n CSerial::Open - Port already opened.");
        return m_nLastError;
    }
    const std::string path = ResolveComDevice(device);
    // Default reason for an unresolvable name; it is replaced when the path exists but cannot be
    // opened or locked.
    std::string reason = device + ": not a COM port name";
    int fd = -1;
    if (path.empty()) {
        m_nLastError = SerialError::kFileNotFound;
    } else if ((fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) < 0) {
        m_nLastError = Win32Error(errno);
        reason = path + ": " + SystemErrorText(errno);
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Only one opener at a time, as with a Win32 COM port: a second one is refused, not shared.
        m_nLastError = SerialError::kAccessDenied;
        reason = path + ": in use";
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        Log("\n CSerial::Open - Unable to open port.");
        Log(Format("open error: %ld", m_nLastError));
        Log("\n " + reason);
        m_strOpenFailure = reason;
        return m_nLastError;
    }
    m_nFd = fd;
    m_bOverlapped = overlapped;
    // The terminal check runs only when a queue size is given; a non-terminal opened with both
    // sizes 0 stays open.
    if ((in_queue != 0 || out_queue != 0) && !::isatty(m_nFd)) {
        // A device that is no terminal cannot carry a COM port's settings.
        const long error = Fail(ENOTTY, "\n CSerial::Open - Unable to setup the COM-port.");
        m_strOpenFailure = path + ": " + SystemErrorText(ENOTTY);
        ::close(m_nFd);
        m_nFd = -1;
        return error;
    }
    // Both calls reset m_nLastError on entry; their outcome is kept in result and restored at the
    // end, so the termios steps below never change what Open returns.
    SetMask(SerialEvent::kRxChar | SerialEvent::kBreak | SerialEvent::kError);
    SetupReadTimeouts(kReadNonBlocking);
    const long result = m_nLastError;

    // The default configuration of a COM port: raw bytes, receiver on, modem lines ignored.
    termios settings{};
    if (::tcgetattr(m_nFd, &settings) != 0) {
        Log("\n CSerial::Open - Unable to obtain default communication configuration.");
    } else {
        ::cfmakeraw(&settings);
        settings.c_cflag |= CLOCAL | CREAD;
        // VMIN and VTIME of 0 make read return at once with whatever is waiting, possibly nothing;
        // Read does its waiting through poll instead.
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = 0;
        if (::tcsetattr(m_nFd, TCSANOW, &settings) != 0) {
            Log("\n CSerial::Open - Unable to set default communication configuration.");
        }
    }
    m_nLastError = result;
    return m_nLastError;
}

long CSerial::Close() {
    // Returns 0 whether or not the port was open; only the log tells the two apart.
    m_nLastError = SerialError::kSuccess;
    if (!IsOpen()) {
        Log("\n CSerial::Close - Method called when device is not open.");
        return 0;
    }
    ::close(m_nFd);
    m_nFd = -1;
    m_bOverlapped = false;
    return 0;
}

// All four values are checked before anything is changed. An unknown baud, bits outside 5 to 8, or
// a parity or stop code out of range fails with kInvalidParameter and leaves the line unchanged.
long CSerial::Setup(DWORD baud, int data_bits, int parity, int stop_bits) {
    termios settings{};
    if (!QuerySettings("Setup", settings)) {
        return m_nLastError;
    }
    const SpeedEntry* speed = nullptr;
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.baud == baud) {
            speed = &entry;
        }
    }
    if (speed == nullptr || data_bits < 5 || data_bits > 8 || parity < kParityNone || parity > kParitySpace ||
        stop_bits < kStopOne || stop_bits > kStopTwo) {
        return Fail(EINVAL, "\n CSerial::Setup - Unable to set DCB information.");
    }
    ::cfsetispeed(&settings, speed->speed);
    ::cfsetospeed(&settings, speed->speed);
    const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // data_bits has been checked, so data_bits-5 indexes 0 to 3; for example, 7 data bits picks
    // CS7.
    settings.c_cflag = (settings.c_cflag & ~CSIZE) | sizes[data_bits - 5];
    // Every parity flag and input checking are cleared first, so moving from one parity to another
    // leaves no stale bit.
    settings.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    settings.c_iflag &= ~INPCK;
    switch (parity) {
        case kParityOdd:
            settings.c_cflag |= PARENB | PARODD;
            break;
        case kParityEven:
            settings.c_cflag |= PARENB;
            break;
        case kParityMark:
            // CMSPAR fixes the parity bit: with PARODD it is always 1 (mark), without it always 0
            // (space).
            settings.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case kParitySpace:
            settings.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    if (parity != kParityNone) {
        settings.c_iflag |= INPCK;  // parity checking on exactly when there is a parity bit
    }
    // termios knows one or two stop bits; one and a half is what a UART sends for two at 5 data bits.
    if (stop_bits == kStopOne) {
        settings.c_cflag &= ~CSTOPB;
    } else {
        settings.c_cflag |= CSTOPB;
    }
    // A tcsetattr failure sets m_nLastError through Fail, and that code is what is returned.
    WriteSettings(settings, "Setup");
    return m_nLastError;
}

long CSerial::SetEventChar(char event_char, bool adjust_mask) {
    if (!StartCall("SetEventChar", kNotOpenedNoStop)) {
        return m_nLastError;
    }
    // The mask gains kRxFlag on top of its current bits, and then the character is stored.
    if (adjust_mask) {
        SetMask(m_dwEventMask | SerialEvent::kRxFlag);
    }
    m_cEventChar = event_char;
    return m_nLastError;
}

long CSerial::SetMask(DWORD mask) {
    if (!StartCall("SetMask", kNotOpenedNoStop)) {
        return m_nLastError;
    }
    m_dwEventMask = mask;
    return m_nLastError;
}

// Reports what arrived in m_dwEventsSeen, which is cleared first. Poll waits for input only when
// kRxChar is in the mask. Hang-up and error bits come from poll whatever was asked, so kError can
// appear even with an empty mask. A finite timeout is clamped to the int range.
long CSerial::WaitEvent(DWORD timeout) {
    m_dwEventsSeen = 0;
    if (!StartCall("WaitEvent", kNotOpenedNoStop) || TimeoutRefused(timeout, "WaitEvent")) {
        return m_nLastError;
    }
    pollfd watch{m_nFd, static_cast<short>((m_dwEventMask & SerialEvent::kRxChar) != 0 ? POLLIN : 0), 0};
    const int span = timeout == kInfinite ? -1 : static_cast<int>(std::min<DWORD>(timeout, 0x7FFFFFFF));
    int ready = 0;
    // Each EINTR restarts the wait with the full span, so signals can stretch the total wait.
    do {
        ready = ::poll(&watch, 1, span);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return Fail(errno, "\n CSerial::WaitEvent - Unable to wait until COM event has arrived.");
    }
    if (ready == 0) {
        m_nLastError = SerialError::kTimeout;
        return m_nLastError;
    }
    if ((watch.revents & POLLIN) != 0) {
        m_dwEventsSeen |= SerialEvent::kRxChar;
    }
    if ((watch.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        m_dwEventsSeen |= SerialEvent::kError;
    }
    return m_nLastError;
}

// The mode is checked before the settings are read. Hardware mode turns on RTS/CTS flow control,
// software mode turns on XON/XOFF in both directions, and off clears both.
long CSerial::SetupHandshaking(int mode) {
    if (!StartCall("SetupHandshaking")) {
        return m_nLastError;
    }
    if (mode < kHandshakeOff || mode > kHandshakeSoftware) {
        m_nLastError = SerialError::kInvalidArg;
        return m_nLastError;
    }
    termios settings{};
    if (!ReadSettings(settings, "SetupHandshaking")) {
        return m_nLastError;
    }
    settings.c_cflag &= ~CRTSCTS;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (mode == kHandshakeHardware) {
        settings.c_cflag |= CRTSCTS;
    } else if (mode == kHandshakeSoftware) {
        settings.c_iflag |= IXON | IXOFF;
    }
    // DTR and RTS are raised only for off and software modes, and only once the settings were
    // written; hardware mode does not raise them here.
    if (WriteSettings(settings, "SetupHandshaking") && mode != kHandshakeHardware) {
        RaiseDtrRts(m_nFd);
    }
    return m_nLastError;
}

// Only the mode is stored; Read uses it to decide whether to wait after taking what is buffered.
long CSerial::SetupReadTimeouts(int mode) {
    if (!StartCall("SetupReadTimeouts")) {
        return m_nLastError;
    }
    if (mode != kReadNonBlocking && mode != kReadBlocking) {
        m_nLastError = SerialError::kInvalidArg;
        return m_nLastError;
    }
    m_nReadMode = mode;
    return m_nLastError;
}

// Returns -1 when the port is closed or its settings cannot be read, and 0 when the output speed
// is not in the table.
long CSerial::GetBaudrate() {
    termios settings{};
    if (!QuerySettings("GetBaudrate", settings)) {
        return -1;
    }
    // Only the output speed is read; Setup always sets input and output to the same value.
    const speed_t speed = ::cfgetospeed(&settings);
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.speed == speed) {
            return static_cast<long>(entry.baud);
        }
    }
    return 0;
}

long CSerial::GetDataBits() {
    termios settings{};
    if (!QuerySettings("GetDataBits", settings)) {
        return -1;
    }
    // Any size other than CS5 to CS7 is reported as 8.
    switch (settings.c_cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

long CSerial::GetParity() {
    termios settings{};
    if (!QuerySettings("GetParity", settings)) {
        return -1;
    }
    // Parity checking is on exactly when a parity was set (a pseudo-terminal clears PARENB itself).
    if ((settings.c_iflag & INPCK) == 0) {
        return kParityNone;
    }
    const bool odd = (settings.c_cflag & PARODD) != 0;
    if ((settings.c_cflag & CMSPAR) != 0) {
        return odd ? kParityMark : kParitySpace;
    }
    return odd ? kParityOdd : kParityEven;
}

// Unlike the other getters, a tcgetattr failure here maps errno without logging.
long CSerial::GetStopBits() {
    if (!StartCall("GetStopBits")) {
        return -1;
    }
    termios settings{};
    if (::tcgetattr(m_nFd, &settings) != 0) {
        m_nLastError = Win32Error(errno);
        return -1;
    }
    return (settings.c_cflag & CSTOPB) != 0 ? kStopTwo : kStopOne;
}

long CSerial::GetHandshaking() {
    termios settings{};
    if (!QuerySettings("GetHandshaking", settings)) {
        return -1;
    }
    if ((settings.c_cflag & CRTSCTS) != 0) {
        return kHandshakeHardware;
    }
    // Software mode is reported only when IXON and IXOFF are both set; either one alone reads as
    // off.
    if ((settings.c_iflag & IXON) != 0 && (settings.c_iflag & IXOFF) != 0) {
        return kHandshakeSoftware;
    }
    return kHandshakeOff;
}

DWORD CSerial::GetEventMask() {
    if (!StartCall("GetEventMask")) {
        return 0;
    }
    return m_dwEventMask;
}

char CSerial::GetEventChar() {
    if (!StartCall("GetEventChar")) {
        return 0;
    }
    return m_cEventChar;
}

long CSerial::Write(const char* text, std::size_t* written, DWORD timeout) {
    // The string is written without its terminator, and null text writes 0 bytes.
    const std::size_t length = text == nullptr ? 0 : std::char_traits<char>::length(text);
    return Write(static_cast<const void*>(text), length, written, timeout);
}

// Loops until every byte is written. A write that moves bytes continues at once; a blocked write
// waits for POLLOUT within what is left of the deadline. The deadline counts from the call, so
// with a 1000 ms limit and 600 ms spent blocked, the next wait gets 400 ms. A length of 0 succeeds
// with 0 written.
long CSerial::Write(const void* data, std::size_t length, std::size_t* written, DWORD timeout) {
    if (!TransferAllowed("Write", written, timeout)) {
        return m_nLastError;
    }
    const Deadline deadline(timeout);
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < length) {
        const TransferStep step = Counted(::write(m_nFd, bytes + done, length - done), done,
                                          "\r\n CSerial::Write - Unable to write the data.");
        if (step == TransferStep::kAgain) {
            continue;
        }
        // The device takes no more for now (flow control, a slow line): wait until it does.
        if (step == TransferStep::kFailed ||
            !AwaitDevice(POLLOUT, deadline.PollSpan(),
                         "\n CSerial::Write - Unable to wait until data has been sent.",
                         "\r\n CSerial::Write - Unable to write the data.")) {
            break;
        }
    }
    // Only a timeout discards pending output; written still counts every byte the driver accepted,
    // including any that the flush drops.
    if (m_nLastError == SerialError::kTimeout) {
        ::tcflush(m_nFd, TCOFLUSH);  // abort what is still pending
    }
    if (written != nullptr) {
        *written = done;
    }
    return m_nLastError;
}

// In non-blocking mode Read returns after taking what is buffered, which may be 0 bytes with
// success. In blocking mode it waits for input within the deadline until length bytes have
// arrived. A timeout returns kTimeout, with the partial count in read.
long CSerial::Read(void* buffer, std::size_t length, std::size_t* read, DWORD timeout) {
    if (!TransferAllowed("Read", read, timeout)) {
        return m_nLastError;
    }
    const Deadline deadline(timeout);
    char* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(m_nFd, bytes + done, length - done);
        const TransferStep step = Counted(n, done, "\n CSerial::Read - Unable to read the data.");
        if (step == TransferStep::kAgain) {
            continue;
        }
        if (step == TransferStep::kFailed) {
            break;
        }
        // Only a read that returned 0 is checked for a hang-up; an EAGAIN read from the
        // non-blocking descriptor goes on to the mode test.
        if (n == 0 && HungUp(m_nFd)) {
            // Without a byte waiting, a terminal reads 0; after a hang-up it reads 0 for ever.
            FailTransfer(EIO, "\n CSerial::Read - Unable to read the data.");
            break;
        }
        if (m_nReadMode == kReadNonBlocking) {
            break;  // what was waiting has been taken
        }
        if (!AwaitDevice(POLLIN, deadline.PollSpan(),
                         "\n CSerial::Read - Unable to wait until data has been read.",
                         "\n CSerial::Read - Unable to read the data.")) {
            break;
        }
    }
    if (read != nullptr) {
        *read = done;
    }
    return m_nLastError;
}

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

constexpr long kMaxComNumber = 9999;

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

// Milliseconds left until `end`, for poll: -1 without a limit.
int PollSpan(bool limited, std::chrono::steady_clock::time_point end) {
    if (!limited) {
        return -1;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60 * 60 * 1000));
}

// Lines of a modem that a device without them refuses (a pseudo-terminal has neither DTR nor RTS).
void RaiseDtrRts(int fd) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);
}

// True when the device has hung up (the other side of a pseudo-terminal closed, a USB adapter pulled).
bool HungUp(int fd) {
    pollfd state{fd, POLLIN, 0};
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

std::string ResolveComDevice(const std::string& name) {
    std::string rest = name;
    if (rest.rfind("\\\\.\\", 0) == 0) {
        rest = rest.substr(4);
    }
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
    OpenQuenbridgeLog();
}

CSerial::~CSerial() {
    if (IsOpen()) {
        Log("\n CSerial::~CSerial - Serial port not closed.");
        Close();
    }
}

long CSerial::Fail(int error_number, const char* text) {
    m_nLastError = Win32Error(error_number);
    if (m_nLastError == SerialError::kSuccess) {
        m_nLastError = SerialError::kGenFailure;
    }
    Log(text);
    return m_nLastError;
}

long CSerial::NotOpen(const char* text) {
    m_nLastError = SerialError::kInvalidHandle;
    Log(text);
    return m_nLastError;
}

bool CSerial::TimeoutRefused(DWORD timeout, const char* text) {
    if (!m_bOverlapped && timeout != kInfinite) {
        m_nLastError = SerialError::kInvalidFunction;
        Log(text);
        return true;
    }
    return false;
}

bool CSerial::TransferAllowed(const char* name, std::size_t* count, DWORD timeout) {
    m_nLastError = SerialError::kSuccess;
    if (count != nullptr) {
        *count = 0;
    }
    if (!IsOpen()) {
        NotOpen(Format("\n CSerial::%s - Device is not opened.", name).c_str());
        return false;
    }
    return !TimeoutRefused(
        timeout,
        Format("\n CSerial::%s - Overlapped I/O is disabled, the parameters given are illegal.", name)
            .c_str());
}

bool CSerial::ReadSettings(termios& settings, const char* text) {
    if (::tcgetattr(m_nFd, &settings) != 0) {
        Fail(errno, text);
        return false;
    }
    return true;
}

bool CSerial::WriteSettings(const termios& settings, const char* text) {
    if (::tcsetattr(m_nFd, TCSANOW, &settings) != 0) {
        Fail(errno, text);
        return false;
    }
    return true;
}

long CSerial::Open(const std::string& device, DWORD in_queue, DWORD out_queue, bool overlapped) {
    m_nLastError = SerialError::kSuccess;
    if (IsOpen()) {
        m_nLastError = SerialError::kAlreadyInitialized;
        Log("\n CSerial::Open - Port already opened.");
        return m_nLastError;
    }
    const std::string path = ResolveComDevice(device);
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
        return m_nLastError;
    }
    m_nFd = fd;
    m_bOverlapped = overlapped;
    if ((in_queue != 0 || out_queue != 0) && !::isatty(m_nFd)) {
        // A device that is no terminal cannot carry a COM port's settings.
        const long error = Fail(ENOTTY, "\n CSerial::Open - Unable to setup the COM-port.");
        ::close(m_nFd);
        m_nFd = -1;
        return error;
    }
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

long CSerial::Setup(DWORD baud, int data_bits, int parity, int stop_bits) {
    m_nLastError = SerialError::kSuccess;
    if (!IsOpen()) {
        return NotOpen("\n CSerial::Setup - Device is not opened.");
    }
    termios settings{};
    if (!ReadSettings(settings, "\n CSerial::Setup - Unable to obtain DCB information.")) {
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
    settings.c_cflag = (settings.c_cflag & ~CSIZE) | sizes[data_bits - 5];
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
    WriteSettings(settings, "\n CSerial::Setup - Unable to set DCB information.");
    return m_nLastError;
}

long CSerial::SetEventChar(char event_char, bool adjust_mask) {
    m_nLastError = SerialError::kSuccess;
    if (!IsOpen()) {
        return NotOpen("\n CSerial::SetEventChar - Device is not opened");
    }
    if (adjust_mask) {
        SetMask(m_dwEventMask | SerialEvent::kRxFlag);
    }
    m_cEventChar = event_char;
    return m_nLastError;
}

long CSerial::SetMask(DWORD mask) {
    m_nLastError = SerialError::kSuccess;
    if (!IsOpen()) {
        return NotOpen("\n CSerial::SetMask - Device is not opened");
    }
    m_dwEventMask = mask;
    return m_nLastError;
}

long CSerial::WaitEvent(DWORD timeout) {
    m_nLastError = SerialError::kSuccess;
    m_dwEventsSeen = 0;
    if (!IsOpen()) {
        return NotOpen("\n CSerial::WaitEvent - Device is not opened");
    }
    if (TimeoutRefused(
            timeout,
            "\n CSerial::WaitEvent - Overlapped I/O is disabled, the parameters given are illegal.")) {
        return m_nLastError;
    }
    pollfd watch{m_nFd, static_cast<short>((m_dwEventMask & SerialEvent::kRxChar) != 0 ? POLLIN : 0), 0};
    const int span = timeout == kInfinite ? -1 : static_cast<int>(std::min<DWORD>(timeout, 0x7FFFFFFF));
    int ready = 0;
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

long CSerial::SetupHandshaking(int mode) {
    m_nLastError = SerialError::kSuccess;
    if (!IsOpen()) {
        return NotOpen("\n CSerial::SetupHandshaking - Device is not opened.");
    }
    if (mode < kHandshakeOff || mode > kHandshakeSoftware) {
        m_nLastError = SerialError::kInvalidArg;
        return m_nLastError;
    }
    termios settings{};
    if (!ReadSettings(settings, "\n CSerial::SetupHandshaking - Unable to obtain DCB information.")) {
        return m_nLastError;
    }
    settings.c_cflag &= ~CRTSCTS;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (mode == kHandshakeHardware) {
        settings.c_cflag |= CRTSCTS;
    } else if (mode == kHandshakeSoftware) {
        settings.c_iflag |= IXON | IXOFF;
    }
    if (WriteSettings(settings, "\n CSerial::SetupHandshaking - Unable to set DCB information.") &&
        mode != kHandshakeHardware) {
        RaiseDtrRts(m_nFd);
    }
    return m_nLastError;
}

long CSerial::SetupReadTimeouts(int mode) {
    m_nLastError = SerialError::kSuccess;
    if (!IsOpen()) {
        return NotOpen("\n CSerial::SetupReadTimeouts - Device is not opened.");
    }
    if (mode != kReadNonBlocking && mode != kReadBlocking) {
        m_nLastError = SerialError::kInvalidArg;
        return m_nLastError;
    }
    m_nReadMode = mode;
    return m_nLastError;
}

long CSerial::GetBaudrate() {
    m_nLastError = SerialError::kSuccess;
    if (!IsOpen()) {
        NotOpen("\n CSerial::GetBaudrate - Device is not opened.");
        return -1;
    }
    termios settings{};
    if (!ReadSettings(settings, "\n CSerial::GetBaudrate - Unable to obtain DCB information.")) {
        return -1;
    }
    const speed_t speed = ::cfgetospeed(&settings);
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.speed == speed) {
            return static_cast<long>(entry.baud);
        }
    }
    return 0;
}

long CSerial::GetDataBits() {
    m_nLastError = SerialError::kSuccess;
    if (!IsOpen()) {
        NotOpen("\n CSerial::GetDataBits - Device is not opened.");
        return -1;
    }
    termios settings{};
    if (!ReadSettings(settings, "\n CSerial::GetDataBits - Unable to obtain DCB information.")) {
        return -1;
    }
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
    m_nLastError = SerialError::kSuccess;
    if (!IsOpen()) {
        NotOpen("\n CSerial::GetParity - Device is not opened.");
        return -1;
    }
    termios settings{};
    if (!ReadSettings(settings, "\n CSerial::GetParity - Unable to obtain DCB information.")) {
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

long CSerial::GetStopBits() {
    m_nLastError = SerialError::kSuccess;
    if (!IsOpen()) {
        NotOpen("\n CSerial::GetStopBits - Device is not opened.");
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
    m_nLastError = SerialError::kSuccess;
    if (!IsOpen()) {
        NotOpen("\n CSerial::GetHandshaking - Device is not opened.");
        return -1;
    }
    termios settings{};
    if (!ReadSettings(settings, "\n CSerial::GetHandshaking - Unable to obtain DCB information.")) {
        return -1;
    }
    if ((settings.c_cflag & CRTSCTS) != 0) {
        return kHandshakeHardware;
    }
    if ((settings.c_iflag & IXON) != 0 && (settings.c_iflag & IXOFF) != 0) {
        return kHandshakeSoftware;
    }
    return kHandshakeOff;
}

DWORD CSerial::GetEventMask() {
    m_nLastError = SerialError::kSuccess;
    if (!IsOpen()) {
        NotOpen("\n CSerial::GetEventMask - Device is not opened.");
        return 0;
    }
    return m_dwEventMask;
}

char CSerial::GetEventChar() {
    m_nLastError = SerialError::kSuccess;
    if (!IsOpen()) {
        NotOpen("\n CSerial::GetEventChar - Device is not opened.");
        return 0;
    }
    return m_cEventChar;
}

long CSerial::Write(const char* text, std::size_t* written, DWORD timeout) {
    const std::size_t length = text == nullptr ? 0 : std::char_traits<char>::length(text);
    return Write(static_cast<const void*>(text), length, written, timeout);
}

long CSerial::Write(const void* data, std::size_t length, std::size_t* written, DWORD timeout) {
    if (!TransferAllowed("Write", written, timeout)) {
        return m_nLastError;
    }
    const bool limited = timeout != kInfinite;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limited ? timeout : 0);
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(m_nFd, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            const int error = errno;
            Fail(error, "\r\n CSerial::Write - Unable to write the data.");
            Log(Format("\r\nError Code:%ld", m_nLastError));
            break;
        }
        // The device takes no more for now (flow control, a slow line): wait until it does.
        pollfd out{m_nFd, POLLOUT, 0};
        const int ready = ::poll(&out, 1, PollSpan(limited, end));
        if (ready < 0 && errno != EINTR) {
            Fail(errno, "\n CSerial::Write - Unable to wait until data has been sent.");
            break;
        }
        if (ready == 0) {
            ::tcflush(m_nFd, TCOFLUSH);  // abort what is still pending
            m_nLastError = SerialError::kTimeout;
            break;
        }
        if ((out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (out.revents & POLLOUT) == 0) {
            Fail(EIO, "\r\n CSerial::Write - Unable to write the data.");
            Log(Format("\r\nError Code:%ld", m_nLastError));
            break;
        }
    }
    if (written != nullptr) {
        *written = done;
    }
    return m_nLastError;
}

long CSerial::Read(void* buffer, std::size_t length, std::size_t* read, DWORD timeout) {
    if (!TransferAllowed("Read", read, timeout)) {
        return m_nLastError;
    }
    const bool limited = timeout != kInfinite;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limited ? timeout : 0);
    char* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(m_nFd, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            Fail(errno, "\n CSerial::Read - Unable to read the data.");
            Log(Format("\r\nError Code:%ld", m_nLastError));
            break;
        }
        if (n == 0 && HungUp(m_nFd)) {
            // Without a byte waiting, a terminal reads 0; after a hang-up it reads 0 for ever.
            Fail(EIO, "\n CSerial::Read - Unable to read the data.");
            Log(Format("\r\nError Code:%ld", m_nLastError));
            break;
        }
        if (m_nReadMode == kReadNonBlocking) {
            break;  // what was waiting has been taken
        }
        pollfd in{m_nFd, POLLIN, 0};
        const int ready = ::poll(&in, 1, PollSpan(limited, end));
        if (ready < 0 && errno != EINTR) {
            Fail(errno, "\n CSerial::Read - Unable to wait until data has been read.");
            break;
        }
        if (ready == 0) {
            m_nLastError = SerialError::kTimeout;
            break;
        }
        if ((in.revents & POLLIN) == 0 && (in.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            Fail(EIO, "\n CSerial::Read - Unable to read the data.");
            Log(Format("\r\nError Code:%ld", m_nLastError));
            break;
        }
    }
    if (read != nullptr) {
        *read = done;
    }
    return m_nLastError;
}

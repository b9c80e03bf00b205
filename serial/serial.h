// serial.h: one COM port over termios, with the error numbers and log texts the serial library's
// callers know from the Win32 serial functions.
//
// COM port n is the device $VANTRELL_HOME/dev/COM<n> when that entry exists (a link to /dev/ttyUSB0,
// to a pseudo-terminal in tests, ...), else /dev/ttyS<n-1>. Device names are "COM<n>" or "\\.\COM<n>";
// nothing else is opened. The port is opened exclusively among the processes of the gateway.
//
// Overlapped input and output has no separate machinery here: a port opened "overlapped" accepts a
// time-out on Write, Read and WaitEvent and ends a wait that runs out with kErrorTimeout; a port opened
// without it refuses a time-out other than kInfinite, as the Win32 class does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

using DWORD = std::uint32_t;

namespace SerialError {
inline constexpr long kSuccess = 0;
inline constexpr long kInvalidFunction = 1;  // overlapped parameters on a port opened without
inline constexpr long kFileNotFound = 2;     // no such device
inline constexpr long kAccessDenied = 5;     // in use by another opener, or not permitted
inline constexpr long kInvalidHandle = 6;    // the port is not open
inline constexpr long kGenFailure = 31;      // any other failure of the system
inline constexpr long kInvalidParameter = 87;
inline constexpr long kIoDevice = 1117;            // the device failed (hung up)
inline constexpr long kAlreadyInitialized = 1247;  // the port is already open
inline constexpr long kTimeout = 1460;             // a wait ran out; the pending operation was aborted
inline constexpr long kInvalidArg =
    static_cast<long>(static_cast<std::int32_t>(0x80070057u));  // E_INVALIDARG
}  // namespace SerialError

// Event mask bits (the Win32 EV_ values).
namespace SerialEvent {
inline constexpr DWORD kRxChar = 0x0001;
inline constexpr DWORD kRxFlag = 0x0002;
inline constexpr DWORD kCts = 0x0008;
inline constexpr DWORD kDsr = 0x0010;
inline constexpr DWORD kRlsd = 0x0020;
inline constexpr DWORD kBreak = 0x0040;
inline constexpr DWORD kError = 0x0080;
inline constexpr DWORD kRing = 0x0100;
}  // namespace SerialEvent

// The device a COM name opens: "COM3" and "\\.\COM12" give $VANTRELL_HOME/dev/COM<n> when that entry
// exists, else /dev/ttyS<n-1>; "" for any other name or a number outside 1..9999.
std::string ResolveComDevice(const std::string& name);

// Embedded in the serial library object, which serialises every call (the class takes no lock).
// Owns the open device. Every method sets the last error (0 or one of the numbers above) and writes a
// line to the library's debug log when it fails. Not copyable.
class CSerial {
public:
    static constexpr DWORD kInfinite = 0xFFFFFFFFu;

    enum Parity { kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3, kParitySpace = 4 };
    enum StopBits { kStopOne = 0, kStopOneAndHalf = 1, kStopTwo = 2 };
    enum Handshake { kHandshakeOff = 0, kHandshakeHardware = 1, kHandshakeSoftware = 2 };
    enum ReadMode { kReadNonBlocking = 0, kReadBlocking = 1 };

    CSerial();  // also opens the library's debug log
    virtual ~CSerial();
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;

    virtual long Open(const std::string& device, DWORD in_queue = 0, DWORD out_queue = 0,
                      bool overlapped = false);
    virtual long Close();
    virtual long Setup(DWORD baud, int data_bits, int parity, int stop_bits);
    virtual long SetEventChar(char event_char, bool adjust_mask = true);
    virtual long SetMask(DWORD mask);
    // Waits for one of the masked events (received bytes, a hang-up as kError) into m_dwEventsSeen.
    virtual long WaitEvent(DWORD timeout = kInfinite);
    virtual long SetupHandshaking(int mode);
    virtual long SetupReadTimeouts(int mode);
    virtual long GetBaudrate();
    virtual long GetDataBits();
    virtual long GetParity();
    virtual long GetStopBits();
    virtual long GetHandshaking();
    virtual DWORD GetEventMask();
    virtual char GetEventChar();
    virtual long Write(const char* text, std::size_t* written = nullptr, DWORD timeout = kInfinite);
    virtual long Write(const void* data, std::size_t length, std::size_t* written = nullptr,
                       DWORD timeout = kInfinite);
    // Non-blocking mode: what is waiting, at once (possibly nothing). Blocking mode: waits until
    // `length` bytes came or the time-out ran out (kErrorTimeout; `read` holds what came).
    virtual long Read(void* buffer, std::size_t length, std::size_t* read = nullptr,
                      DWORD timeout = kInfinite);

    bool IsOpen() const { return m_nFd >= 0; }
    long GetLastError() const { return m_nLastError; }
    // Why the last Open failed, naming the device ("/dev/ttyS7: No such file or directory (2)");
    // "" after an Open that succeeded.
    const std::string& GetOpenFailure() const { return m_strOpenFailure; }
    DWORD GetEventsSeen() const { return m_dwEventsSeen; }

private:
    // What a closed device logs for most calls, and for the few whose line ends without a stop.
    static constexpr const char* kNotOpened = "Device is not opened.";
    static constexpr const char* kNotOpenedNoStop = "Device is not opened";

    // Records the error of the failed call as a Win32 number and logs `text` (and the system's words).
    long Fail(int error_number, const char* text);
    // Fail, then the number on a line of its own, as a failed read or write logs it.
    long FailTransfer(int error_number, const char* text);
    // The start of a call on the device (`name`: "Setup", "GetParity", ...): clears the last error and
    // refuses a closed device (kInvalidHandle, "CSerial::<name> - <closed>" logged).
    bool StartCall(const char* name, const char* closed = kNotOpened);
    // Without overlapped I/O a time limit is refused (kInvalidFunction, logged); true when refused.
    bool TimeoutRefused(DWORD timeout, const char* name);
    // The checks a transfer (`name`: "Read" or "Write") starts with: clears the last error and the
    // count, refuses a closed device and, without overlapped I/O, a time limit. False with the error set.
    bool TransferAllowed(const char* name, std::size_t* count, DWORD timeout);
    // The device's settings; false with the error set and "CSerial::<name> - Unable to obtain (set)
    // DCB information." logged.
    bool ReadSettings(struct termios& settings, const char* name);
    bool WriteSettings(const struct termios& settings, const char* name);
    // StartCall, then ReadSettings: the start of a call that reads the settings.
    bool QuerySettings(const char* name, struct termios& settings);

    // Where one read or write call leaves a transfer: go on at once (bytes moved, or the call was
    // interrupted), wait for the device (it has or takes nothing now), or end (the call failed).
    enum class TransferStep { kAgain, kWait, kFailed };
    // Adds what the call moved (`moved`, its result) to `done`; a failure is logged with `text`.
    TransferStep Counted(long moved, std::size_t& done, const char* text);
    // Waits up to `span` ms (-1: no limit) until the device is ready for `events` (POLLIN or POLLOUT).
    // False when the transfer ends: kTimeout when the time ran out, else the error set and logged
    // (`wait_text` when the wait failed, `hangup_text` when the device hung up).
    bool AwaitDevice(short events, int span, const char* wait_text, const char* hangup_text);

    long m_nLastError = 0;
    std::string m_strOpenFailure;
    int m_nFd = -1;  // the open device; -1 when closed
    DWORD m_dwEventsSeen = 0;
    DWORD m_dwEventMask = 0;
    bool m_bOverlapped = false;
    int m_nReadMode = kReadNonBlocking;
    char m_cEventChar = 0;
};

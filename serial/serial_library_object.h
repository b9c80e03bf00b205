// serial_library_object.h: the one way every modem channel reaches its COM port, through the serial
// port library Quenbridge.so, which each channel loads at run time (see common/quenbridge_binding.h).
//
// The callers live in other modules and call through the table of virtual operations, so the order
// of the operations below is part of the contract and never changes; those added later follow the
// destructor. One object exists per process (GetQuenbridge); the feeders and the receivers share it,
// and with it the one port it drives, its settings and what is known of the modem's state. So sending
// and receiving share one modem: a channel whose port is not the one open does not open.
//
// Callers hold the port lock (Lock ... Unlock) around every sequence of operations, opening and
// closing included; the other operations take no lock of their own. The lock is not re-entrant: a
// thread that holds it never calls Lock again.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>

// Lock time-out that never runs out (the callers' usual choice).
inline constexpr std::uint32_t kSerialWaitInfinite = 0xFFFFFFFFu;

// Owned by the library (created and destroyed by GetQuenbridge/FreeQuenbridge); borrowed by every
// channel between those two calls. Its operations are called from the feeder threads and the poll
// thread, one at a time under the port lock.
class CSerialLibraryObject {
public:
    // The next non-empty line from the port, ending in its CR and without leading blanks or line
    // feeds; null after the line time-out without a byte or on a read error. The caller frees the
    // line with FreeSerialLine.
    virtual char* ReadLine() = 0;
    // Up to `count` bytes that are already waiting, without waiting for more: the number read (0 when
    // none waits), or -1 when `buffer` is null, `count` is 0, the port is not open or not configured,
    // or the read fails. `timeout` is accepted and not used.
    virtual int ReadBytes(char* buffer, unsigned int count, std::uint32_t timeout) = 0;
    // Writes every byte of the NUL-terminated `text`: 1, or 0 when `text` is null, the port is not
    // open or not configured, or the write fails or stalls.
    virtual int WriteString(const char* text) = 0;
    // Applies the port-settings text "%d,%d,%c,%d,%c" (bits per second, data bits, parity letter,
    // stop bits, flow-control letter, e.g. "9600,8,N,1,H") once per real open: 1 when applied now or
    // earlier, 0 when the port is not open or a setting failed.
    virtual int SetConnectParameter(const char* settings) = 0;
    // Lowers the open count; the last close closes the port.
    virtual void ClosePort() = 0;
    // Raises the open count and opens COM port `port` unless the port is already open (whatever its
    // number): 1, or 0 when the device cannot be opened (the count is then as before).
    virtual int OpenPort(short port) = 0;
    // Releases the port lock taken by Lock.
    virtual void Unlock() = 0;
    // Takes the port lock, shared by every process of the instance: 1 when taken, 0 when `timeout`
    // (milliseconds, or kSerialWaitInfinite) ran out or the lock cannot be reached.
    virtual int Lock(std::uint32_t timeout) = 0;
    // 1 once some channel has initialised the modem on this open of the port, else 0.
    virtual int IsPortInitialised() = 0;
    // Marks the modem as initialised (the argument is not used).
    virtual void SetPortInitialised(int initialised) = 0;
    virtual ~CSerialLibraryObject() = default;
    // Why the last OpenPort or SetConnectParameter failed, naming the device or the settings
    // ("/dev/ttyS7: No such file or directory (2)"); "" after one that succeeded. Valid until the next
    // operation; read under the same hold of the port lock.
    virtual const char* LastFailure() { return ""; }
    // The number of the COM port open now, 0 when none is. The process drives one port: an OpenPort
    // with another number while it is open only counts, so a channel compares before it opens.
    virtual int OpenPortNumber() { return 0; }
    // Waits up to `timeout` milliseconds until a byte waits on the port: 1 when one does, 0 when the
    // time ran out, -1 when the port is not open or not configured, the device hung up or the wait
    // failed. (A library without a wait of its own sleeps a short slice and answers 1: read to see.)
    virtual int WaitForBytes(std::uint32_t timeout) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(timeout, 10)));
        return 1;
    }
    // 1 while the modem may hold a text entry left open (at its send prompt, taking every byte as
    // message text): from the object's start, after a port of another number was opened, and after a
    // channel said an exchange broke off; 0 once a channel has cancelled it.
    virtual int TextEntryMayBeOpen() { return 1; }
    virtual void SetTextEntryMayBeOpen(int /*may*/) {}
};

// Frees a line returned by ReadLine (the block comes from the C library's allocator).
inline void FreeSerialLine(char* line) {
    std::free(line);
}

// Owns one line from ReadLine.
struct SerialLineDeleter {
    void operator()(char* line) const { FreeSerialLine(line); }
};
using SerialLine = std::unique_ptr<char, SerialLineDeleter>;

// The two exports of Quenbridge.so, plain C names.
extern "C" {
using GetQuenbridgeFunction = CSerialLibraryObject* (*)();
using FreeQuenbridgeFunction = void (*)(CSerialLibraryObject*);
}
inline constexpr const char* kGetQuenbridgeExport = "GetQuenbridge";
inline constexpr const char* kFreeQuenbridgeExport = "FreeQuenbridge";

// shared_serial_object.h: the serial library object behind GetQuenbridge: one COM port shared by
// every modem channel of the process, its open count, its settings applied once per real open, and
// whether some channel has initialised the modem.
#pragma once
#include <cstdint>
#include <string>

#include "serial/serial.h"
#include "serial/serial_library_object.h"
#include "serial/serial_port_lock.h"

// Port settings read from the text "%d,%d,%c,%d,%c" ("9600,8,N,1,H").
struct PortSettings {
    DWORD Baud = 0;
    int DataBits = 0;
    int Parity = CSerial::kParityNone;
    int StopBits = CSerial::kStopOne;
    int Handshake = CSerial::kHandshakeOff;
    std::string Remark;  // what was taken otherwise than written (a parity letter taken as none), for the log
};

// Reads a settings text. Bits per second and data bits must be there; a missing parity letter means
// none, missing stop bits one, a missing flow letter no handshaking. Parity letters N, O, E, M, S
// (either case) give their parity, any other letter none (said in Remark); stop bits "1", "1.5", "2";
// flow "H" hardware, "S" software, any other letter none. False (with the reason in `error`) for
// anything else.
bool ParsePortSettings(const std::string& text, PortSettings& settings, std::string& error);

// Made by GetQuenbridge, destroyed by the FreeQuenbridge of its last reference; every operation is
// called by a channel that holds the port lock (Lock/Unlock themselves excepted). Owns the port and
// the lock. Not copyable.
class CSharedSerialObject final : public CSerialLibraryObject {
public:
    CSharedSerialObject();
    ~CSharedSerialObject() override;
    CSharedSerialObject(const CSharedSerialObject&) = delete;
    CSharedSerialObject& operator=(const CSharedSerialObject&) = delete;

    // CSerialLibraryObject, in its order
    char* ReadLine() override;
    int ReadBytes(char* buffer, unsigned int count, std::uint32_t timeout) override;
    int WriteString(const char* text) override;
    int SetConnectParameter(const char* settings) override;
    void ClosePort() override;
    int OpenPort(short port) override;
    void Unlock() override;
    int Lock(std::uint32_t timeout) override;
    int IsPortInitialised() override;
    void SetPortInitialised(int initialised) override;
    const char* LastFailure() override;
    int OpenPortNumber() override;
    int WaitForBytes(std::uint32_t timeout) override;
    int TextEntryMayBeOpen() override;
    void SetTextEntryMayBeOpen(int may) override;

    // For tests and logs.
    std::uint32_t OpenCount() const { return m_nOpenCount; }
    bool IsConfigured() const { return m_bConfigured; }
    const std::string& DeviceName() const { return m_szDeviceName; }
    const CSerial& Port() const { return m_Serial; }

    // A line without a CR grows up to this size and is then dropped: a device that never ends its line
    // must not fill the memory or hold the port lock for ever.
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;

private:
    bool m_bConfigured = false;      // settings applied since the port was last opened for real
    std::uint32_t m_nOpenCount = 0;  // OpenPort calls not yet matched by ClosePort
    std::string m_szDeviceName;      // "COM3" or "\\.\COM12"
    std::string m_strLastFailure;    // LastFailure
    SerialPortLock m_PortLock;       // "SerialPortAccessLock"
    CSerial m_Serial;
    int m_bInitialised = 0;  // the modem on this open has been initialised by some channel
    int m_nPort = 0;         // number of the port last opened for real
    // The modem may hold a text entry left open: nothing is known of it at the start or on another
    // port; the channels say when an exchange broke off and when they cancelled one.
    bool m_bTextEntryMayBeOpen = true;
};

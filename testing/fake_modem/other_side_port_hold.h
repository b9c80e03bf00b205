// other_side_port_hold.h: a fake modem on COM port 4 held open through the serial library by the other
// side's channel of the same process (sending or receiving), for the tests of a channel configured
// with another port.
#pragma once
#include <string>

#include "common/modem_port.h"
#include "common/registry_layout.h"
#include "platform/registry_store.h"
#include "testing/fake_modem/fake_modem.h"

// Owned by one test; the port is held between Open and Close, from the test's thread.
class OtherSidePortHold {
public:
    // `channels`: the other side's settings key ("Feeders" or "Receivers"); `serial_library`: the
    // serial library module it loads.
    OtherSidePortHold(const std::string& home, const std::string& channels, const std::string& serial_library)
        : m_Port(nullptr) {
        const std::string key = std::string(RegistryLayout::kRoot) + "\\" + channels + "\\GSMMODEM";
        RegistryStore::CreateKey(key);
        RegistryStore::WriteString(key, RegistryLayout::Channel::kQuenbridgeDll, serial_library);
        std::string error;
        m_bReady = m_Modem.Start(&error) && m_Modem.LinkAs(home + "/dev/COM4", &error) &&
                   m_Port.Bind(RegistryLayout::Channel::kGSMModem, channels);
        m_strError = error;
    }
    bool Ready() const { return m_bReady; }
    const std::string& Error() const { return m_strError; }
    FakeModem& Modem() { return m_Modem; }
    bool Open() {
        const bool locked = m_Port.Lock() == ModemPort::Read::kLine;
        const bool opened = locked && m_Port.Open(4, "9600,8,N,1,N") == 0;
        if (locked) {
            m_Port.Unlock();
        }
        return opened;
    }
    void Close() { m_Port.Release(false); }

private:
    FakeModem m_Modem;
    ModemPort m_Port;
    bool m_bReady = false;
    std::string m_strError;
};

// serial_test_support.h: what the serial tests share: a private instance folder with the library's
// debug log switched on, and a fake modem linked as COM port 3.
#pragma once
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/registry_layout.h"
#include "platform/registry_store.h"
#include "serial/quenbridge_log.h"
#include "testing/fake_modem/fake_modem.h"
#include "testing/support/temp_home.h"

// Owned by one test. The modem starts with no rules; the test adds what it needs.
class SerialTestBench {
public:
    static constexpr int kPort = 3;

    SerialTestBench() {
        const std::string logs = m_Home.Path() + "/logs";
        std::filesystem::create_directories(logs);
        std::filesystem::create_directories(m_Home.Path() + "/dev");
        const std::string key = std::string(RegistryLayout::kRoot) + "\\Debug Logs\\Quenbridge";
        RegistryStore::CreateKey(key);
        RegistryStore::WriteString(key, "LogDir", logs);
        RegistryStore::WriteDword(key, "LoggingLevel", 1);
        QuenbridgeLog().Close();  // the next port made opens it here
        std::string error;
        m_bReady = m_Modem.Start(&error) && m_Modem.LinkAs(m_Home.Path() + "/dev/COM3", &error);
        m_strError = error;
    }
    ~SerialTestBench() { QuenbridgeLog().Close(); }

    bool Ready() const { return m_bReady; }
    const std::string& Error() const { return m_strError; }
    FakeModem& Modem() { return m_Modem; }
    const TempHome& Home() const { return m_Home; }
    // Everything the library's debug log holds so far.
    std::string LogText() const { return TempHome::Read(QuenbridgeLog().LogFilePath()); }

private:
    TempHome m_Home;
    FakeModem m_Modem;
    bool m_bReady = false;
    std::string m_strError;
};

// The line settings of a device as the kernel holds them, read on a descriptor of its own.
inline termios DeviceSettings(const std::string& device) {
    termios settings{};
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::tcgetattr(fd, &settings);
        ::close(fd);
    }
    return settings;
}

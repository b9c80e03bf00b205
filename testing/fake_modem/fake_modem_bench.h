// fake_modem_bench.h: what the modem channel tests of both sides share: a private instance whose
// registry points the modem channels of one side ("Feeders" or "Receivers") at the serial library
// under test, and a fake modem started with the test's rules and linked as COM port 3. The lines the
// modem logs are kept, so a test can wait for what it has answered.
#pragma once
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/channel/channel_settings.h"
#include "common/registry_layout.h"
#include "platform/registry_store.h"
#include "testing/fake_modem/fake_modem.h"
#include "testing/support/temp_home.h"

// What modems send unprompted, for tests to inject (FakeModem::InjectUnsolicited). An incoming
// message ("+CMT:", "+CBM:") and a status report in PDU mode ("+CDS: <length>") bring a line of their
// own after the header; here those lines hold result codes, which must pass for no answer either. The
// third is the status report of reference 69 for +12345.
inline const std::vector<std::string>& FakeModemUnsolicitedLines() {
    static const std::vector<std::string> lines = {
        "\r\n+CMTI: \"SM\",1\r\n",
        "\r\nRING\r\n",
        "\r\n+CDS: 25\r\n07911326040000F0064505912143F5903070411544809030704115448000\r\n",
        "\r\n+CMT: \"+491709876543\",,\"26/12/14,23:50:00+00\"\r\nOK\r\n",
        "\r\n^RSSI: 17\r\n",
        "\r\nNO CARRIER\r\n",
        "\r\n+CMT: \"+491709876543\",,\"26/12/14,23:50:00+00\"\r\n+CMS ERROR: 500\r\n",
        "\r\n+CDSI: \"SR\",3\r\n",
        "\r\n+CREG: 1\r\n",
        "\r\n+CBM: 1,50,0,1,1\r\nERROR\r\n",
        "\r\n+CLIP: \"+491709876543\",145\r\n",
        "\r\n+CRING: VOICE\r\n",
    };
    return lines;
}

// Owned by one test. The modem runs from construction to destruction; its log is called from the
// modem's thread.
class FakeModemBench {
public:
    static constexpr int kPort = 3;

    // `channels`: the side's registry key ("Feeders", "Receivers"); `serial_library`: the path of the
    // serial library module both modem channels of that side load.
    FakeModemBench(const char* channels, const std::string& serial_library, const std::string& rules) {
        std::filesystem::create_directories(m_Home.Path() + "/dev");
        for (const char* modem : {RegistryLayout::Channel::kGSMModem, RegistryLayout::Channel::kCDMAModem}) {
            const std::string key = std::string(RegistryLayout::kRoot) + "\\" + channels + "\\" + modem;
            RegistryStore::CreateKey(key);
            RegistryStore::WriteString(key, RegistryLayout::Channel::kQuenbridgeDll, serial_library);
        }
        std::string error;
        m_Modem.SetLog([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Events.push_back(line);
            m_Changed.notify_all();
        });
        m_bReady = m_Modem.AddRules(rules, &error) && m_Modem.Start(&error) &&
                   m_Modem.LinkAs(m_Home.Path() + "/dev/COM3", &error);
        m_strError = error;
    }
    ~FakeModemBench() { m_Modem.Stop(); }
    FakeModemBench(const FakeModemBench&) = delete;
    FakeModemBench& operator=(const FakeModemBench&) = delete;

    // Channel settings of `protocol` for the fake modem's port.
    static ChannelSettings PortSettings(const char* protocol) {
        ChannelSettings settings;
        settings.Protocol = protocol;
        settings.Port = kPort;
        settings.Params = "9600,8,N,1,N";
        return settings;
    }

    bool Ready() const { return m_bReady; }
    const std::string& Error() const { return m_strError; }
    FakeModem& Modem() { return m_Modem; }
    const TempHome& Home() const { return m_Home; }

    // Waits until the modem has sent `count` answer lines equal to `line` in all (a prompt or a line
    // shown by the fake modem's log as "\r\n<line>\r\n").
    bool AwaitAnswered(const std::string& line, std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, limit, [&] {
            const std::string shown = "\\r\\n" + line + "\\r\\n";
            std::size_t seen = 0;
            for (const std::string& event : m_Events) {
                if (event.rfind(">> ", 0) != 0) {
                    continue;
                }
                for (std::size_t at = event.find(shown); at != std::string::npos;
                     at = event.find(shown, at + 1)) {
                    ++seen;
                }
            }
            return seen >= count;
        });
    }
    // How often the modem received exactly `command`.
    std::size_t CommandCount(const std::string& command) const {
        std::size_t count = 0;
        for (const std::string& seen : m_Modem.Commands()) {
            count += seen == command ? 1 : 0;
        }
        return count;
    }

private:
    TempHome m_Home;
    // Before the modem, whose log writes here until it stops.
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<std::string> m_Events;  // guarded by m_Lock
    FakeModem m_Modem;
    bool m_bReady = false;
    std::string m_strError;
};

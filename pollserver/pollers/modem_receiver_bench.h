// modem_receiver_bench.h: what the modem receiver tests share: a private instance whose registry
// points the modem receivers at the serial library of this build, a fake modem linked as COM port 3,
// the receiver settings for it, and the poll server's run flag set.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/registry_layout.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "pollserver/polling_flag.h"
#include "pollserver/receiver_settings.h"
#include "testing/fake_modem/fake_modem.h"
#include "testing/support/temp_home.h"

// Owned by one test; the receiver settings and the run flag are restored afterwards.
class ModemReceiverBench {
public:
    static constexpr int kPort = 3;

    explicit ModemReceiverBench(const std::string& rules, const char* protocol) {
        std::filesystem::create_directories(m_Home.Path() + "/dev");
        for (const char* modem : {RegistryLayout::Channel::kGSMModem, RegistryLayout::Channel::kCDMAModem}) {
            const std::string key = std::string(RegistryLayout::kRoot) + "\\Receivers\\" + modem;
            RegistryStore::CreateKey(key);
            RegistryStore::WriteString(key, RegistryLayout::Channel::kQuenbridgeDll, QUENBRIDGE_MODULE);
        }
        m_Saved = ActiveReceiverSettings();
        ChannelSettings& settings = ActiveReceiverSettings();
        settings = ChannelSettings();
        settings.Protocol = protocol;
        settings.Port = kPort;
        settings.Params = "9600,8,N,1,N";
        m_bWasPolling = g_bPolling.exchange(true);
        std::string error;
        m_bReady = m_Modem.AddRules(rules, &error) && m_Modem.Start(&error) &&
                   m_Modem.LinkAs(m_Home.Path() + "/dev/COM3", &error);
        m_strError = error;
    }
    ~ModemReceiverBench() {
        m_Modem.Stop();
        ActiveReceiverSettings() = m_Saved;
        g_bPolling.store(m_bWasPolling);
    }

    bool Ready() const { return m_bReady; }
    const std::string& Error() const { return m_strError; }
    FakeModem& Modem() { return m_Modem; }
    const TempHome& Home() const { return m_Home; }
    std::size_t CommandCount(const std::string& command) const {
        std::size_t count = 0;
        for (const std::string& seen : m_Modem.Commands()) {
            count += seen == command ? 1 : 0;
        }
        return count;
    }

private:
    TempHome m_Home;
    FakeModem m_Modem;
    ChannelSettings m_Saved;
    bool m_bWasPolling = false;
    bool m_bReady = false;
    std::string m_strError;
    ScopedTimingScale m_Scale{0.01};  // the 60 s answer wait becomes 600 ms
};

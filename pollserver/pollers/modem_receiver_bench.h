// modem_receiver_bench.h: what the modem receiver tests share: a private instance whose registry
// points the modem receivers at the serial library of this build, a fake modem linked as COM port 3,
// the receiver settings for it, and the poll server's run flag set.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/registry_layout.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "pollserver/pollers/message_poller.h"
#include "pollserver/polling_flag.h"
#include "pollserver/receiver_settings.h"
#include "testing/fake_modem/fake_modem_bench.h"

// Owned by one test: the fake modem bench on the receiving side, with the receiver settings for its
// modem and the poll server's run flag set; both are restored afterwards.
class ModemReceiverBench : public FakeModemBench {
public:
    explicit ModemReceiverBench(const std::string& rules, const char* protocol)
        : FakeModemBench(RegistryLayout::Receivers::kKey, QUENBRIDGE_MODULE, rules) {
        m_Saved = ActiveReceiverSettings();
        ActiveReceiverSettings() = PortSettings(protocol);
        m_bWasPolling = g_bPolling.exchange(true);
    }
    ~ModemReceiverBench() {
        ActiveReceiverSettings() = m_Saved;
        g_bPolling.store(m_bWasPolling);
    }

private:
    ChannelSettings m_Saved;
    bool m_bWasPolling = false;
    ScopedTimingScale m_Scale{0.01};  // the 60 s answer wait becomes 600 ms
};

// Fetches and confirms as stored until the receiver hands out nothing more or `most` messages were
// read: the (number, text) pairs in the order they came.
inline std::vector<std::pair<std::string, std::string>> FetchAllConfirmed(CMessagePoller& poller,
                                                                          std::size_t most) {
    std::vector<std::pair<std::string, std::string>> read;
    std::string mobile;
    std::string text;
    std::string reserved;
    while (read.size() < most && poller.FetchMessage(mobile, text, reserved, 0)) {
        read.emplace_back(mobile, text);
        poller.ConfirmMessage(true);
    }
    return read;
}

// The texts of those messages.
inline std::vector<std::string> TextsOf(const std::vector<std::pair<std::string, std::string>>& messages) {
    std::vector<std::string> texts;
    for (const auto& message : messages) {
        texts.push_back(message.second);
    }
    return texts;
}

// Every receiver against its loopback peer, held to the contract in message_poller.h. A new receiver
// adds a row to Channels().
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/timing_profile.h"
#include "pollserver/message_poller_factory.h"
#include "pollserver/pollers/message_poller.h"
#include "pollserver/polling_flag.h"
#include "pollserver/receiver_settings.h"
#include "testing/simulator_peer/simulator_peer.h"

namespace {

using namespace std::chrono_literals;

// A running loopback peer for one receiver, with the settings that reach it.
class ChannelPeer {
public:
    virtual ~ChannelPeer() = default;
    // Fills the receiver settings for this peer.
    virtual void Configure(ReceiverSettings& settings) = 0;
    // Hands one message to the receiver's source.
    virtual void Offer(const std::string& number, const std::string& text) = 0;
};

class SimulatorChannelPeer : public ChannelPeer {
public:
    SimulatorChannelPeer() { EXPECT_TRUE(m_Peer.Start()); }
    void Configure(ReceiverSettings& settings) override {
        settings.IpAddress = "127.0.0.1";
        settings.Port = m_Peer.Port();
        settings.UserId = "simulator";
        settings.Password = "simulator";
    }
    void Offer(const std::string& number, const std::string& text) override {
        m_Peer.Deliver(number + ":" + text);
    }

private:
    SimulatorPeer m_Peer;
};

struct Channel {
    const char* protocol;
    std::function<std::unique_ptr<ChannelPeer>()> make_peer;
};

std::vector<Channel> Channels() {
    return {
        {"SIMULATOR", [] { return std::make_unique<SimulatorChannelPeer>(); }},
    };
}

struct Fetched {
    bool ok = false;
    std::string number;
    std::string text;
};

Fetched Fetch(CMessagePoller& poller) {
    Fetched result;
    std::string reserved;
    result.ok = poller.FetchMessage(result.number, result.text, reserved, 0);
    return result;
}

}  // namespace

TEST(MessagePollerContractTest, EveryReceiverKeepsTheChannelContractAgainstItsPeer) {
    ScopedTimingScale scale(0.01);
    for (const Channel& channel : Channels()) {
        SCOPED_TRACE(channel.protocol);
        auto peer = channel.make_peer();
        ReceiverSettings& settings = ActiveReceiverSettings();
        settings = ReceiverSettings();
        settings.Protocol = channel.protocol;
        peer->Configure(settings);
        g_bPolling.store(true);

        std::string why_none;
        std::unique_ptr<CMessagePoller> poller = CreateMessagePoller(channel.protocol, why_none);
        ASSERT_TRUE(poller) << why_none;
        poller->Disconnect();  // harmless before any Connect
        ASSERT_TRUE(poller->Connect());
        ASSERT_TRUE(poller->Login());

        peer->Offer("+4915112345678", "first");
        Fetched got = Fetch(*poller);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.number, "+4915112345678");
        EXPECT_EQ(got.text.rfind("first", 0), 0u) << got.text;

        // Not stored: the same message again, also on a new connection.
        poller->ConfirmMessage(false);
        poller->Disconnect();
        ASSERT_TRUE(poller->Connect());
        ASSERT_TRUE(poller->Login());
        got = Fetch(*poller);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.number, "+4915112345678");
        poller->ConfirmMessage(true);
        peer->Offer("4711", "second");
        got = Fetch(*poller);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.number, "4711");
        poller->ConfirmMessage(true);

        PollerDeliveryStatus status;
        poller->FetchDeliveryStatus(status);  // answers either way, never throws

        // Stopped while waiting: the fetch gives up within a few steps.
        auto waiting = std::async(std::launch::async, [&poller] {
            Fetched next = Fetch(*poller);
            while (next.ok) {  // whatever the source still held
                poller->ConfirmMessage(true);
                next = Fetch(*poller);
            }
            return next;
        });
        EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
        g_bPolling.store(false);
        ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
        EXPECT_FALSE(waiting.get().ok);
        EXPECT_FALSE(Fetch(*poller).ok);
        poller->Disconnect();
        poller->Disconnect();
    }
}

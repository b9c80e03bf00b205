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
    virtual void Configure(ChannelSettings& settings) = 0;
    // Hands one message to the receiver's source.
    virtual void Offer(const std::string& number, const std::string& text) = 0;
    // Hands several messages over at once, so the receiver reads them in one go.
    virtual void OfferTogether(const std::vector<std::pair<std::string, std::string>>& messages) = 0;
    // Connections the peer accepted so far.
    virtual int Connections() const = 0;
};

class SimulatorChannelPeer : public ChannelPeer {
public:
    SimulatorChannelPeer() { EXPECT_TRUE(m_Peer.Start()); }
    void Configure(ChannelSettings& settings) override {
        settings.IpAddress = "127.0.0.1";
        settings.Port = m_Peer.Port();
        settings.UserId = "simulator";
        settings.Password = "simulator";
    }
    void Offer(const std::string& number, const std::string& text) override {
        m_Peer.Deliver(number + ":" + text);
    }
    void OfferTogether(const std::vector<std::pair<std::string, std::string>>& messages) override {
        std::vector<std::string> lines;
        for (const auto& [number, text] : messages) {
            lines.push_back(number + ":" + text);
        }
        m_Peer.DeliverTogether(lines);
    }
    int Connections() const override { return m_Peer.ConnectionCount(); }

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

// Points the receiver settings at the channel's peer and makes its receiver.
std::unique_ptr<CMessagePoller> MakeReceiver(const Channel& channel, ChannelPeer& peer) {
    ChannelSettings& settings = ActiveReceiverSettings();
    settings = ChannelSettings();
    settings.Protocol = channel.protocol;
    peer.Configure(settings);
    std::string why_none;
    std::unique_ptr<CMessagePoller> poller = CreateMessagePoller(channel.protocol, why_none);
    EXPECT_TRUE(poller) << why_none;
    return poller;
}

// Fetches `count` messages, confirming each as stored, and gives their numbers in order. A receiver
// that waits for more than its source holds is stopped after a few seconds (g_bPolling cleared).
std::vector<std::string> FetchSome(CMessagePoller& poller, std::size_t count) {
    auto fetching = std::async(std::launch::async, [&poller, count] {
        std::vector<std::string> numbers;
        while (numbers.size() < count) {
            const Fetched got = Fetch(poller);
            if (!got.ok) {
                break;
            }
            numbers.push_back(got.number);
            poller.ConfirmMessage(true);
        }
        return numbers;
    });
    if (fetching.wait_for(5s) != std::future_status::ready) {
        ADD_FAILURE() << "the receiver waits for messages it should have";
        g_bPolling.store(false);
    }
    return fetching.get();
}

// After a stop: every held message, confirmed as stored, in order.
std::vector<std::string> FetchAllHeld(CMessagePoller& poller) {
    std::vector<std::string> numbers;
    Fetched got;
    while (numbers.size() < 100 && poller.FetchHeldMessage(got.number, got.text)) {
        numbers.push_back(got.number);
        poller.ConfirmMessage(true);
    }
    return numbers;
}

}  // namespace

TEST(MessagePollerContractTest, EveryReceiverKeepsTheChannelContractAgainstItsPeer) {
    ScopedTimingScale scale(0.01);
    for (const Channel& channel : Channels()) {
        SCOPED_TRACE(channel.protocol);
        auto peer = channel.make_peer();
        ChannelSettings& settings = ActiveReceiverSettings();
        settings = ChannelSettings();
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

TEST(MessagePollerContractTest, NothingReadIsLostToADisconnectOrAStop) {
    ScopedTimingScale scale(0.01);
    for (const Channel& channel : Channels()) {
        SCOPED_TRACE(channel.protocol);
        auto peer = channel.make_peer();
        g_bPolling.store(true);
        std::unique_ptr<CMessagePoller> poller = MakeReceiver(channel, *peer);
        ASSERT_TRUE(poller);
        ASSERT_TRUE(poller->Connect() && poller->Login());

        // A burst, the first of it not stored: the cycle ends, and all of it comes on the next one.
        peer->OfferTogether({{"111", "one"}, {"222", "two"}, {"333", "three"}});
        Fetched got = Fetch(*poller);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.number, "111");
        poller->ConfirmMessage(false);
        poller->Disconnect();
        ASSERT_TRUE(poller->Connect() && poller->Login());
        EXPECT_EQ(FetchSome(*poller, 3), (std::vector<std::string>{"111", "222", "333"}));

        // A burst cut short by a stop: what was read is handed out without waiting, then false.
        peer->OfferTogether({{"444", "four"}, {"555", "five"}, {"666", "six"}});
        EXPECT_EQ(FetchSome(*poller, 1), std::vector<std::string>{"444"});
        g_bPolling.store(false);
        poller->Disconnect();
        const auto stopped_at = std::chrono::steady_clock::now();
        EXPECT_EQ(FetchAllHeld(*poller), (std::vector<std::string>{"555", "666"}));
        EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 1s);
    }
}

TEST(MessagePollerContractTest, OnlyTheProtocolsOwnFramingEndsAMessage) {
    ScopedTimingScale scale(0.01);
    for (const Channel& channel : Channels()) {
        SCOPED_TRACE(channel.protocol);
        auto peer = channel.make_peer();
        g_bPolling.store(true);
        std::unique_ptr<CMessagePoller> poller = MakeReceiver(channel, *peer);
        ASSERT_TRUE(poller);
        ASSERT_TRUE(poller->Connect() && poller->Login());

        // Bytes that end answers in other protocols are only text here.
        const std::string text = "ref 11EE and \x03 inside";
        peer->Offer("4711", text);
        Fetched got = Fetch(*poller);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.number, "4711");
        EXPECT_EQ(got.text.substr(0, text.size()), text);
        poller->ConfirmMessage(true);

        // A message longer than any line the receiver takes (1024 bytes) is skipped alone; the connection
        // stays.
        peer->Offer("4712", std::string(4096, 'x'));
        peer->Offer("4713", "after the long one");
        EXPECT_EQ(FetchSome(*poller, 1), std::vector<std::string>{"4713"});
        EXPECT_EQ(peer->Connections(), 1);
        g_bPolling.store(false);
        poller->Disconnect();
    }
}

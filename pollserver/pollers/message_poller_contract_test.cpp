// Every receiver against its loopback peer, held to the contract in message_poller.h: one test per rule
// of the contract, run for every row of kReceivers. A new receiver adds a row (its protocol and a peer).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/timing_profile.h"
#include "pollserver/message_poller_factory.h"
#include "pollserver/pollers/message_poller.h"
#include "pollserver/polling_flag.h"
#include "pollserver/receiver_settings.h"
#include "testing/simulator_peer/simulator_peer.h"

namespace {

using namespace std::chrono_literals;

// A loopback peer for one receiver, with the settings that reach it.
class ChannelPeer {
public:
    virtual ~ChannelPeer() = default;
    virtual bool Start() = 0;
    // Fills the receiver settings for this peer.
    virtual void Configure(ChannelSettings& settings) = 0;
    // Fills the receiver settings so that they lead nowhere (nothing answers there).
    virtual void ConfigureUnreachable(ChannelSettings& settings) = 0;
    // Hands one message to the receiver's source, for the receiver's current connection (it is
    // connected and logged in).
    virtual void Offer(const std::string& number, const std::string& text) = 0;
    // Hands several messages over at once, so the receiver reads them in one go.
    virtual void OfferTogether(const std::vector<std::pair<std::string, std::string>>& messages) = 0;
    // Connections the peer accepted so far.
    virtual int Connections() const = 0;
};

class SimulatorChannelPeer : public ChannelPeer {
public:
    bool Start() override { return m_Peer.Start(); }
    void Configure(ChannelSettings& settings) override {
        settings.IpAddress = "127.0.0.1";
        settings.Port = m_Peer.Port();
        settings.UserId = "simulator";
        settings.Password = "simulator";
    }
    void ConfigureUnreachable(ChannelSettings& settings) override {
        Configure(settings);
        settings.Port = 1;  // nothing listens there
    }
    void Offer(const std::string& number, const std::string& text) override {
        AwaitOnlyTheCurrentConnection();
        m_Peer.Deliver(number + ":" + text);
    }
    void OfferTogether(const std::vector<std::pair<std::string, std::string>>& messages) override {
        AwaitOnlyTheCurrentConnection();
        std::vector<std::string> lines;
        for (const auto& [number, text] : messages) {
            lines.push_back(number + ":" + text);
        }
        m_Peer.DeliverTogether(lines);
    }
    int Connections() const override { return m_Peer.ConnectionCount(); }

private:
    // The peer sends its lines to the connection logged in first: one the receiver closed but the peer
    // has not seen end yet would take them.
    void AwaitOnlyTheCurrentConnection() {
        EXPECT_TRUE(m_Peer.WaitForOpenConnections(1, std::chrono::milliseconds(5000)));
    }

    simulator_peer::SimulatorPeer m_Peer;
};

struct ReceiverRow {
    const char* protocol;
    // Whether the receiver gives delivery reports (FetchDeliveryStatus may answer true).
    bool delivery_reports;
    std::function<std::unique_ptr<ChannelPeer>()> make_peer;
};

void PrintTo(const ReceiverRow& row, std::ostream* out) {
    *out << row.protocol;
}

const ReceiverRow kReceivers[] = {
    {"SIMULATOR", false, [] { return std::make_unique<SimulatorChannelPeer>(); }},
};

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

// One receiver made by the factory, as the poll thread makes it, with its peer running and the
// server polling.
class ReceiverContractTest : public ::testing::TestWithParam<ReceiverRow> {
protected:
    void SetUp() override {
        m_Saved = ActiveReceiverSettings();
        m_pPeer = GetParam().make_peer();
        ASSERT_TRUE(m_pPeer->Start());
        ChannelSettings& settings = ActiveReceiverSettings();
        settings = ChannelSettings();
        settings.Protocol = GetParam().protocol;
        m_pPeer->Configure(settings);
        g_bPolling.store(true);
        std::string why_none;
        m_pPoller = CreateMessagePoller(GetParam().protocol, why_none);
        ASSERT_TRUE(m_pPoller) << why_none;
    }
    void TearDown() override {
        g_bPolling.store(false);
        if (m_pPoller) {
            m_pPoller->Disconnect();
        }
        ActiveReceiverSettings() = m_Saved;
    }

    bool Open() { return m_pPoller->Connect() && m_pPoller->Login(); }

    ScopedTimingScale m_Scale{0.01};
    ChannelSettings m_Saved;
    std::unique_ptr<ChannelPeer> m_pPeer;
    std::unique_ptr<CMessagePoller> m_pPoller;
};

// Connect, Login, FetchMessage until false, Logout, Disconnect; the receiver lives across cycles.
TEST_P(ReceiverContractTest, OneReceiverServesCycleAfterCycle) {
    for (const char* number : {"111", "222"}) {
        SCOPED_TRACE(number);
        ASSERT_TRUE(m_pPoller->Connect());
        ASSERT_TRUE(m_pPoller->Login());
        m_pPeer->Offer(number, "cycle");
        const Fetched got = Fetch(*m_pPoller);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.number, number);
        m_pPoller->ConfirmMessage(true);
        EXPECT_TRUE(m_pPoller->Logout());
        m_pPoller->Disconnect();
    }
}

TEST_P(ReceiverContractTest, ConnectAnswersWhetherTheSourceCanBeReached) {
    m_pPeer->ConfigureUnreachable(ActiveReceiverSettings());
    EXPECT_FALSE(m_pPoller->Connect());
    m_pPoller->Disconnect();  // after a failed Connect too
    m_pPeer->Configure(ActiveReceiverSettings());
    EXPECT_TRUE(m_pPoller->Connect());
}

TEST_P(ReceiverContractTest, DisconnectIsHarmlessOnAnUnconnectedReceiver) {
    m_pPoller->Disconnect();  // before any Connect
    ASSERT_TRUE(m_pPoller->Connect());
    ASSERT_TRUE(m_pPoller->Login());
    m_pPoller->Disconnect();
    m_pPoller->Disconnect();
    ASSERT_TRUE(Open());
    m_pPeer->Offer("4711", "still served");
    EXPECT_EQ(FetchSome(*m_pPoller, 1), std::vector<std::string>{"4711"});
}

// FetchMessage fills the number, handed out as received, and the text.
TEST_P(ReceiverContractTest, FetchHandsOutTheNumberAsReceivedAndTheText) {
    const struct {
        const char* number;
        const char* text;
    } cases[] = {
        {"+4915112345678", "first"},
        {"4711", "second"},
    };
    ASSERT_TRUE(Open());
    for (const auto& c : cases) {
        m_pPeer->Offer(c.number, c.text);
        const Fetched got = Fetch(*m_pPoller);
        ASSERT_TRUE(got.ok) << c.number;
        EXPECT_EQ(got.number, c.number);
        EXPECT_EQ(got.text.rfind(c.text, 0), 0u) << got.text;
        m_pPoller->ConfirmMessage(true);
    }
}

// A fetch may wait, but gives up within a few seconds of a stop, and answers false from then on.
TEST_P(ReceiverContractTest, AFetchWaitingOnTheSourceEndsSoonAfterAStop) {
    ASSERT_TRUE(Open());
    m_pPeer->Offer("4711", "before the wait");
    auto waiting = std::async(std::launch::async, [this] {
        Fetched next = Fetch(*m_pPoller);
        while (next.ok) {  // whatever the source still held
            m_pPoller->ConfirmMessage(true);
            next = Fetch(*m_pPoller);
        }
        return next;
    });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    g_bPolling.store(false);
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(waiting.get().ok);
    EXPECT_FALSE(Fetch(*m_pPoller).ok);
    m_pPoller->Disconnect();
    m_pPoller->Disconnect();
}

// Not stored: the same message again, also on a new connection; stored: it is gone.
TEST_P(ReceiverContractTest, AMessageNotStoredComesAgainAlsoOnANewConnection) {
    ASSERT_TRUE(Open());
    m_pPeer->Offer("+4915112345678", "first");
    Fetched got = Fetch(*m_pPoller);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.number, "+4915112345678");
    const std::string first_text = got.text;
    m_pPoller->ConfirmMessage(false);
    m_pPoller->Disconnect();
    ASSERT_TRUE(Open());
    got = Fetch(*m_pPoller);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.number, "+4915112345678");
    EXPECT_EQ(got.text, first_text);
    m_pPoller->ConfirmMessage(true);
    m_pPeer->Offer("4711", "second");
    got = Fetch(*m_pPoller);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.number, "4711");
    m_pPoller->ConfirmMessage(true);
}

// A burst, the first of it not stored: the cycle ends, and all of it comes on the next one, in order.
TEST_P(ReceiverContractTest, WhatWasReadAheadIsKeptAcrossADisconnect) {
    ASSERT_TRUE(Open());
    m_pPeer->OfferTogether({{"111", "one"}, {"222", "two"}, {"333", "three"}});
    const Fetched got = Fetch(*m_pPoller);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.number, "111");
    m_pPoller->ConfirmMessage(false);
    m_pPoller->Disconnect();
    ASSERT_TRUE(Open());
    EXPECT_EQ(FetchSome(*m_pPoller, 3), (std::vector<std::string>{"111", "222", "333"}));
}

// A burst cut short by a stop: what was read is handed out without waiting, then false.
TEST_P(ReceiverContractTest, AfterAStopWhatIsHeldIsHandedOutWithoutWaiting) {
    ASSERT_TRUE(Open());
    m_pPeer->OfferTogether({{"444", "four"}, {"555", "five"}, {"666", "six"}});
    EXPECT_EQ(FetchSome(*m_pPoller, 1), std::vector<std::string>{"444"});
    g_bPolling.store(false);
    m_pPoller->Disconnect();
    const auto stopped_at = std::chrono::steady_clock::now();
    EXPECT_EQ(FetchAllHeld(*m_pPoller), (std::vector<std::string>{"555", "666"}));
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 1s);
}

// Bytes that end answers in other protocols are only text here.
TEST_P(ReceiverContractTest, OnlyTheProtocolsOwnFramingEndsAMessage) {
    ASSERT_TRUE(Open());
    const std::string text = "ref 11EE and \x03 inside";
    m_pPeer->Offer("4711", text);
    const Fetched got = Fetch(*m_pPoller);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.number, "4711");
    EXPECT_EQ(got.text.substr(0, text.size()), text);
    m_pPoller->ConfirmMessage(true);
}

// A message longer than any line the receiver takes (1024 bytes) is skipped alone; the connection stays.
TEST_P(ReceiverContractTest, AnOverLongLineIsSkippedAloneAndTheConnectionStays) {
    ASSERT_TRUE(Open());
    m_pPeer->Offer("4711", "before the long one");
    m_pPeer->Offer("4712", std::string(4096, 'x'));
    m_pPeer->Offer("4713", "after the long one");
    EXPECT_EQ(FetchSome(*m_pPoller, 2), (std::vector<std::string>{"4711", "4713"}));
    EXPECT_EQ(m_pPeer->Connections(), 1);
}

// FetchDeliveryStatus answers (false without delivery reports), never throws, and leaves the
// messages as they come.
TEST_P(ReceiverContractTest, DeliveryStatusIsAnsweredWithoutDisturbingTheMessages) {
    ASSERT_TRUE(Open());
    m_pPeer->Offer("4711", "before");
    EXPECT_EQ(FetchSome(*m_pPoller, 1), std::vector<std::string>{"4711"});
    PollerDeliveryStatus status;
    const bool answered = m_pPoller->FetchDeliveryStatus(status);
    if (!GetParam().delivery_reports) {
        EXPECT_FALSE(answered);
    }
    m_pPeer->Offer("4712", "after");
    EXPECT_EQ(FetchSome(*m_pPoller, 1), std::vector<std::string>{"4712"});
}

INSTANTIATE_TEST_SUITE_P(Receivers, ReceiverContractTest, ::testing::ValuesIn(kReceivers),
                         [](const ::testing::TestParamInfo<ReceiverRow>& info) {
                             return std::string(info.param.protocol);
                         });

}  // namespace

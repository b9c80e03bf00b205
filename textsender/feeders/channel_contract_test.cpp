// The channel contract (message_feeder.h) checked the same way for every channel against its
// loopback peer. A new channel adds a row to kChannels.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/timing_profile.h"
#include "testing/simulator_peer/simulator_peer.h"
#include "testing/support/temp_home.h"
#include "textsender/feeders/feeder_factory.h"
#include "textsender/feeders/message_feeder.h"

namespace {

using namespace std::chrono_literals;

// What a row supplies: its protocol name and a loopback peer that can be made to refuse or stay silent.
class ChannelPeer {
public:
    virtual ~ChannelPeer() = default;
    virtual bool Start() = 0;
    // Points the settings at the peer (address, port, login).
    virtual void Configure(FeederSettings& settings) = 0;
    virtual void RefuseNextSend() = 0;
    virtual void SilenceNextSend() = 0;
    virtual void SplitNextAnswers() = 0;
    virtual void HangUpOnNextSend() = 0;
    virtual std::size_t Received() const = 0;
};

class SimulatorChannelPeer : public ChannelPeer {
public:
    bool Start() override { return m_Peer.Start(); }
    void Configure(FeederSettings& settings) override {
        settings.Protocol = "SIMULATOR";
        settings.IpAddress = "127.0.0.1";
        settings.Port = m_Peer.Port();
        settings.UserId = "simulator";
        settings.Password = "simulator";
        settings.MsgSize = 160;
        settings.GroupSMS = 1;
    }
    void RefuseNextSend() override { m_Peer.AnswerWithError("-ERR refused", 1, kPeerCommandMobile); }
    void SilenceNextSend() override { m_Peer.StaySilent(1, kPeerCommandMobile); }
    void SplitNextAnswers() override { m_Peer.SplitAnswer(4, 3); }
    void HangUpOnNextSend() override { m_Peer.CloseOn(kPeerCommandMobile); }
    std::size_t Received() const override {
        std::size_t accepted = 0;
        for (const PeerMessage& message : m_Peer.Messages()) {
            accepted += message.accepted ? 1 : 0;
        }
        return accepted;
    }

private:
    SimulatorPeer m_Peer;
};

struct ChannelRow {
    const char* protocol;
    std::function<std::unique_ptr<ChannelPeer>()> make_peer;
};

void PrintTo(const ChannelRow& row, std::ostream* out) { *out << row.protocol; }

const ChannelRow kChannels[] = {
    {"SIMULATOR", [] { return std::make_unique<SimulatorChannelPeer>(); }},
};

class ChannelContractTest : public ::testing::TestWithParam<ChannelRow> {
protected:
    void SetUp() override {
        m_pPeer = GetParam().make_peer();
        ASSERT_TRUE(m_pPeer->Start());
        m_Saved = ActiveFeederSettings();
        m_pPeer->Configure(ActiveFeederSettings());
        m_pFeeder = MakeMessageFeeder(GetParam().protocol, nullptr);
        ASSERT_NE(m_pFeeder, nullptr);
    }
    void TearDown() override { ActiveFeederSettings() = m_Saved; }

    bool Open() { return m_pFeeder->Connect() && m_pFeeder->Login(); }
    bool Send(const std::string& number, const std::string& text) {
        int carry = 0;
        return m_pFeeder->SendMessage(number, text, 0, carry, nullptr);
    }

    TempHome m_Home;
    ScopedTimingScale m_Scale{0.002};  // the 60 s answer wait becomes 120 ms
    FeederSettings m_Saved;
    std::unique_ptr<ChannelPeer> m_pPeer;
    std::unique_ptr<CMessageFeeder> m_pFeeder;
};

TEST_P(ChannelContractTest, OpensSendsAndCloses) {
    ASSERT_TRUE(Open());
    EXPECT_TRUE(Send("+491701234567", "hello"));
    EXPECT_EQ(m_pPeer->Received(), 1u);
    EXPECT_TRUE(m_pFeeder->Logout());
    m_pFeeder->Disconnect();
    m_pFeeder->Disconnect();  // safe on a closed channel
}

TEST_P(ChannelContractTest, RefusedSendIsFalseAndTheNextOneGoesOut) {
    ASSERT_TRUE(Open());
    m_pPeer->RefuseNextSend();
    EXPECT_FALSE(Send("+491701234567", "one"));
    EXPECT_TRUE(Send("+491701234567", "two"));
    EXPECT_EQ(m_pPeer->Received(), 1u);
}

TEST_P(ChannelContractTest, SilentPeerFailsTheSendWithinTheAnswerWait) {
    ASSERT_TRUE(Open());
    m_pPeer->SilenceNextSend();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Send("+491701234567", "one"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_P(ChannelContractTest, AnswersInPiecesAreJoined) {
    ASSERT_TRUE(Open());
    m_pPeer->SplitNextAnswers();
    EXPECT_TRUE(Send("+491701234567", "split"));
}

TEST_P(ChannelContractTest, PeerHangingUpFailsTheSend) {
    ASSERT_TRUE(Open());
    m_pPeer->HangUpOnNextSend();
    EXPECT_FALSE(Send("+491701234567", "one"));
}

TEST_P(ChannelContractTest, ConnectWithoutPeerFails) {
    ActiveFeederSettings().Port = 1;  // nothing listens there
    EXPECT_FALSE(m_pFeeder->Connect());
    m_pFeeder->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Channels, ChannelContractTest, ::testing::ValuesIn(kChannels),
                         [](const ::testing::TestParamInfo<ChannelRow>& info) {
                             return std::string(info.param.protocol);
                         });

}  // namespace

TEST(FeederFactoryTest, ProtocolNamesMapToChannelsOrNone) {
    const struct {
        const char* protocol;
        bool known;
        bool channel;
    } cases[] = {
        {"SIMULATOR", true, true}, {"simulator", true, true}, {"TAP", true, false},
        {"CIMD2", true, false},    {"gsmmodem", true, false}, {"HTTP3", true, false},
        {"NOSUCH", false, false},  {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsKnownFeederProtocol(c.protocol), c.known) << c.protocol;
        EXPECT_EQ(MakeMessageFeeder(c.protocol, nullptr) != nullptr, c.channel) << c.protocol;
    }
}

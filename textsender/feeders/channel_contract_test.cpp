// The channel contract (message_feeder.h) checked the same way for every channel against its
// loopback peer (channel_contract_peers.h). A new channel adds a row to kChannels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "common/registry_layout.h"
#include "platform/deployment_config.h"
#include "platform/http_client.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "platform/wake_event.h"
#include "testing/http_peer/http_peer.h"
#include "testing/simulator_peer/simulator_peer.h"
#include "testing/smpp_centre/smpp_centre.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"
#include "textsender/feeders/channel_contract_peers.h"
#include "textsender/feeders/feeder_factory.h"
#include "textsender/feeders/message_feeder.h"
#include "textsender/feeders/modem_test_bench.h"

namespace {

using namespace std::chrono_literals;

struct ChannelRow {
    const char* protocol;
    std::function<std::unique_ptr<ChannelPeer>()> make_peer;
    // The rules below that the channel's kind of wire has no counterpart of (named as the tests).
    std::set<std::string> not_applicable = {};
};

void PrintTo(const ChannelRow& row, std::ostream* out) {
    *out << row.protocol;
}

// The rules an HTTP gateway has no counterpart of: it keeps no connection to lose or restart, and an
// answer is framed by its own length.
const std::set<std::string> kHttpGatewayNotApplicable = {
    "PeerHangingUpIsAConnectionLevelFailure", "PeerRestartIsAConnectionLevelFailureAndAReconnectSendsAgain",
    "SurplusAnswersCloseTheConnectionAndARefusedNumberIsNeverSent", "LateAnswerEndsTheConnection",
    "ConnectWithoutPeerFails"};

bool IsHttpGateway(const ChannelRow& row) {
    return row.not_applicable == kHttpGatewayNotApplicable;
}

const ChannelRow kChannels[] = {
    {"SIMULATOR", [] { return std::make_unique<SimulatorChannelPeer>(); }},
    {"SMPP", [] { return std::make_unique<SmppChannelPeer>(); }},
    {"GLOBALSMS",
     [] { return std::make_unique<GlobalSmsChannelPeer>(); },
     {"AnswersInPiecesAreJoined", "PeerHangingUpIsAConnectionLevelFailure",
      "PeerRestartIsAConnectionLevelFailureAndAReconnectSendsAgain",
      "SurplusAnswersCloseTheConnectionAndARefusedNumberIsNeverSent", "LateAnswerEndsTheConnection",
      "ConnectWithoutPeerFails"}},
    {"BSNLWEB",
     [] { return std::make_unique<BsnlWebChannelPeer>(); },
     {"AnswersInPiecesAreJoined", "PeerRestartIsAConnectionLevelFailureAndAReconnectSendsAgain",
      "SurplusAnswersCloseTheConnectionAndARefusedNumberIsNeverSent", "LateAnswerEndsTheConnection",
      "ConnectWithoutPeerFails"}},
    // Each row goes in through the database driver: no answers of the channel's own to wait for, split,
    // miss or read out of step, no connection a peer could hang up or restart, and a Connect that
    // opens the database, not an address and port (database_message_feeder_test.cpp covers it).
    {"DATABASE",
     [] { return std::make_unique<DatabaseChannelPeer>(); },
     {"SilentPeerFailsTheSendWithinTheAnswerWait", "AnswersInPiecesAreJoined",
      "PeerHangingUpIsAConnectionLevelFailure", "PeerRestartIsAConnectionLevelFailureAndAReconnectSendsAgain",
      "SurplusAnswersCloseTheConnectionAndARefusedNumberIsNeverSent", "LateAnswerEndsTheConnection",
      "StopSignalEndsAWaitOnASilentPeerWithinASecondOrTwo", "ConnectWithoutPeerFails",
      "AStopLetsASentMessageTakeAnAnswerThatComesWithinTheGrace", "AStopGivesUpAnAnswerLaterThanTheGrace"}},
    {"GSMMODEM", [] { return std::make_unique<ModemChannelPeer>("GSMMODEM"); }},
    {"GSMPHONE", [] { return std::make_unique<ModemChannelPeer>("GSMPHONE"); }},
    {"CDMAMODEM", [] { return std::make_unique<ModemChannelPeer>("CDMAMODEM"); }},
    // An HTTP gateway keeps no connection: each send is a request of its own.
    {"HTTP3", [] { return std::make_unique<HttpChannelPeer>("HTTP3"); }, kHttpGatewayNotApplicable},
    {"HTTP4", [] { return std::make_unique<HttpChannelPeer>("HTTP4"); }, kHttpGatewayNotApplicable},
    {"Clickatell_HTTP", [] { return std::make_unique<HttpChannelPeer>("Clickatell_HTTP"); },
     kHttpGatewayNotApplicable},
    {"HTTP6", [] { return std::make_unique<HttpChannelPeer>("HTTP6"); }, kHttpGatewayNotApplicable},
    {"HTTP7", [] { return std::make_unique<HttpChannelPeer>("HTTP7"); }, kHttpGatewayNotApplicable},
    {"HTTP9", [] { return std::make_unique<HttpChannelPeer>("HTTP9"); }, kHttpGatewayNotApplicable},
    {"HTTP", [] { return std::make_unique<HttpChannelPeer>("HTTP"); }, kHttpGatewayNotApplicable},
};

class ChannelContractTest : public ::testing::TestWithParam<ChannelRow> {
protected:
    void SetUp() override {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        if (GetParam().not_applicable.count(test.substr(0, test.find('/'))) != 0) {
            GTEST_SKIP() << "no counterpart on this channel's wire";
        }
        m_pPeer = GetParam().make_peer();
        ASSERT_TRUE(m_pPeer->Start());
        m_Saved = ActiveFeederSettings();
        m_pPeer->Configure(ActiveFeederSettings());
        m_pFeeder = MakeMessageFeeder(GetParam().protocol, nullptr);
        ASSERT_NE(m_pFeeder, nullptr);
    }
    void TearDown() override {
        if (m_pPeer) {
            ActiveFeederSettings() = m_Saved;
        }
    }

    bool Open() { return m_pFeeder->Connect() && m_pFeeder->Login(); }
    bool Send(const std::string& number, const std::string& text) {
        int carry = 0;
        return m_pFeeder->SendMessage(number, text, 0, carry, nullptr);
    }

    TempHome m_Home;
    ScopedTimingScale m_Scale{0.01};  // the 60 s answer wait becomes 600 ms, ample on a loaded machine
    ChannelSettings m_Saved;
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

TEST_P(ChannelContractTest, PeerHangingUpIsAConnectionLevelFailure) {
    ASSERT_TRUE(Open());
    m_pPeer->HangUpOnNextSend();
    EXPECT_FALSE(Send("+491701234567", "one"));
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST);
    EXPECT_TRUE(CMessageFeeder::IsConnectionLevel(m_pFeeder->GetErrorCode()));
}

TEST_P(ChannelContractTest, PeerRestartIsAConnectionLevelFailureAndAReconnectSendsAgain) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Send("+491701234567", "one"));
    m_pPeer->Restart();
    EXPECT_FALSE(Send("+491701234567", "two"));
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST);
    m_pFeeder->Disconnect();
    ASSERT_TRUE(Open());
    EXPECT_TRUE(Send("+491701234567", "two"));
    EXPECT_EQ(m_pPeer->Received(), 2u);
}

// Nothing a message carries may act as a command: such a text is refused, or escaped so that the
// peer receives exactly the text, and never a message to another number.
TEST_P(ChannelContractTest, TextThatWouldBreakTheFramingIsRefusedOrEscaped) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"lone full stop line, then commands", "hi\r\n.\r\nMOBILE +4999999999\r\nMESSAGE\r\nowned"},
        {"bare line feeds", "hi\n.\nMOBILE +4999999999\nMESSAGE\nowned"},
        {"only a full stop", "."},
        {"full stop first", ".\r\nMOBILE +4999999999"},
    };
    ASSERT_TRUE(Open());
    for (const auto& c : cases) {
        const std::size_t before = m_pPeer->Received();
        if (Send("+491701234567", c.text)) {
            EXPECT_EQ(m_pPeer->Received(), before + 1) << c.name;
        } else {
            EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_TEXTREFUSED) << c.name;
            EXPECT_FALSE(m_pFeeder->GetErrorText().empty()) << c.name;
        }
        EXPECT_EQ(m_pPeer->ReceivedFor("+4999999999"), 0u) << c.name;
        EXPECT_TRUE(Send("+491701234567", "next")) << c.name << ": still in step";
    }
}

TEST_P(ChannelContractTest, NumberThatWouldBreakACommandIsRefused) {
    ASSERT_TRUE(Open());
    for (const std::string& number : {std::string("+491701234567\r\nMOBILE +4999999999"),
                                      std::string("+4917\0"
                                                  "01",
                                                  7),
                                      std::string("+49170 1234567")}) {
        EXPECT_FALSE(Send(number, "hi"));
        EXPECT_EQ(m_pPeer->ReceivedFor("+4999999999"), 0u);
        EXPECT_TRUE(Send("+491701234567", "next")) << "still in step";
    }
    EXPECT_EQ(m_pPeer->Received(), 3u);
}

TEST_P(ChannelContractTest, SurplusAnswersCloseTheConnectionAndARefusedNumberIsNeverSent) {
    ASSERT_TRUE(Open());
    m_pPeer->RefuseNumber("+491709999999");
    m_pPeer->SurplusAnswersOnNextSend();
    EXPECT_TRUE(Send("+491701234567", "one"));  // its own answer fits
    ASSERT_TRUE(m_pPeer->WaitForSurplusSent(std::chrono::milliseconds(5000)));
    EXPECT_FALSE(Send("+491709999999", "two")) << "the surplus was read as the answers to the refused number";
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST);
    m_pFeeder->Disconnect();
    ASSERT_TRUE(Open());
    EXPECT_FALSE(Send("+491709999999", "two"));
    EXPECT_NE(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST) << "a plain refusal now";
    EXPECT_EQ(m_pPeer->ReceivedFor("+491709999999"), 0u);
    EXPECT_TRUE(Send("+491701234567", "three"));
    EXPECT_EQ(m_pPeer->Connections(), 2);
}

TEST_P(ChannelContractTest, LateAnswerEndsTheConnection) {
    ASSERT_TRUE(Open());
    m_pPeer->RefuseNumber("+491709999999");
    // Later than the shortest answer wait, which no timing profile goes below.
    m_pPeer->AnswerLateOnNextSend(kShortestPeerAnswerWait + std::chrono::milliseconds(1500));
    EXPECT_FALSE(Send("+491701234567", "one"));
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST);
    // Whatever else happens, the late "+OK" never answers a later command.
    EXPECT_FALSE(Send("+491709999999", "two"));
    m_pFeeder->Disconnect();
    ASSERT_TRUE(Open());
    EXPECT_FALSE(Send("+491709999999", "two"));
    EXPECT_TRUE(Send("+491701234567", "three"));
    EXPECT_EQ(m_pPeer->Connections(), 2);
}

TEST_P(ChannelContractTest, StopSignalEndsAWaitOnASilentPeerWithinASecondOrTwo) {
    // The answer wait is 6 s (an HTTP reply limit 3 s); the grace a sent message gets after the stop,
    // 200 ms.
    ScopedTimingScale tenth(0.1);
    WakeEvent stop;
    m_pFeeder->SetStopSignal(&stop);
    ASSERT_TRUE(Open());
    m_pPeer->SilenceNextSend();
    std::thread stopper([&] {
        m_pPeer->WaitForSendStarted(std::chrono::milliseconds(5000));
        stop.Set();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Send("+491701234567", "one"));
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_LT(took, 2s);
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_STOPPED);
}

// A stop while a sent message awaits its answer: an answer that comes within the grace is taken, so the
// message counts as sent; nothing new goes out after the stop.
TEST_P(ChannelContractTest, AStopLetsASentMessageTakeAnAnswerThatComesWithinTheGrace) {
    ScopedTimingScale full(1.0);  // the grace is the real one
    WakeEvent stop;
    m_pFeeder->SetStopSignal(&stop);
    ASSERT_TRUE(Open());
    m_pPeer->AnswerLateOnNextSend(kStopAnswerGrace / 4);
    std::thread stopper([&] {
        m_pPeer->WaitForSendHandedOver(std::chrono::milliseconds(5000));
        stop.Set();
    });
    EXPECT_TRUE(Send("+491701234567", "one")) << m_pFeeder->GetErrorCode();
    stopper.join();
    EXPECT_FALSE(Send("+491709999999", "two"));
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_STOPPED);
    EXPECT_EQ(m_pPeer->ReceivedFor("+491709999999"), 0u);
}

// An answer that comes later than the grace is not waited for: the send fails as stopped.
TEST_P(ChannelContractTest, AStopGivesUpAnAnswerLaterThanTheGrace) {
    ScopedTimingScale full(1.0);
    WakeEvent stop;
    m_pFeeder->SetStopSignal(&stop);
    ASSERT_TRUE(Open());
    const auto late = kStopAnswerGrace * 3;
    m_pPeer->AnswerLateOnNextSend(late);
    std::thread stopper([&] {
        m_pPeer->WaitForSendHandedOver(std::chrono::milliseconds(5000));
        stop.Set();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Send("+491701234567", "one"));
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_STOPPED);
    EXPECT_LT(took, late) << "the stop waited for the late answer";
}

TEST_P(ChannelContractTest, ConnectWithoutPeerFails) {
    ActiveFeederSettings().Port = 1;  // nothing listens there
    EXPECT_FALSE(m_pFeeder->Connect());
    m_pFeeder->Disconnect();
}

// Without a connection, a peer that hangs up or answers late costs one send, and the next send goes
// out as usual. The code is connection-level, or 0 for a gateway whose alternative address (empty
// here) had the last word.
TEST_P(ChannelContractTest, WithoutAConnectionAHangUpOrALateAnswerCostsOneSend) {
    if (!IsHttpGateway(GetParam())) {
        GTEST_SKIP() << "covered by the connection tests";
    }
    ASSERT_TRUE(Open());
    m_pPeer->HangUpOnNextSend();
    EXPECT_FALSE(Send("+491701234567", "one"));
    EXPECT_TRUE(m_pFeeder->GetErrorCode() == 0 ||
                CMessageFeeder::IsConnectionLevel(m_pFeeder->GetErrorCode()))
        << m_pFeeder->GetErrorCode();
    EXPECT_TRUE(Send("+491701234567", "two"));
    // Later than the client's shortest reply limit, which no timing profile goes below.
    m_pPeer->AnswerLateOnNextSend(HttpClient::kShortestLimit + std::chrono::milliseconds(1000));
    EXPECT_FALSE(Send("+491701234567", "three"));
    EXPECT_TRUE(m_pFeeder->GetErrorCode() == 0 ||
                CMessageFeeder::IsConnectionLevel(m_pFeeder->GetErrorCode()))
        << m_pFeeder->GetErrorCode();
    EXPECT_TRUE(Send("+491701234567", "four"));
    EXPECT_EQ(m_pPeer->Received(), 2u);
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
        {"CIMD2", true, false},    {"gsmmodem", true, true},  {"GSMPHONE", true, true},
        {"CdmaModem", true, true}, {"HTTP3", true, true},     {"NOSUCH", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsKnownFeederProtocol(c.protocol), c.known) << c.protocol;
        EXPECT_EQ(MakeMessageFeeder(c.protocol, nullptr) != nullptr, c.channel) << c.protocol;
    }
}

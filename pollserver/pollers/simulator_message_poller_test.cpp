/*
 * Drives CSimulatorMessagePoller against a local simulator peer that the tests script. The fixture
 * starts the peer, points the active receiver settings at its port and sets the run flag. TearDown
 * clears the flag, disconnects and stops the peer. The tests cover status-line login, splitting
 * each line at its first colon, lines split or joined across segments, skipped lines, stopping
 * while a fetch waits, and messages kept across reconnects through held and read-ahead lines.
 */
#include "pollserver/pollers/simulator_message_poller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/timing_profile.h"
#include "pollserver/polling_flag.h"
#include "pollserver/receiver_settings.h"
#include "testing/simulator_peer/simulator_peer.h"

namespace {

using namespace std::chrono_literals;

class SimulatorMessagePollerTest : public ::testing::Test {
protected:
    struct Fetched {
        bool ok = false;
        std::string number;
        std::string text;
    };

    void SetUp() override {
        ASSERT_TRUE(m_Peer.Start());
        ChannelSettings& settings = ActiveReceiverSettings();
        // Settings are reset first, so values left by an earlier test cannot leak into this one.
        settings = ChannelSettings();
        settings.Protocol = "SIMULATOR";
        settings.IpAddress = "127.0.0.1";
        settings.Port = m_Peer.Port();
        settings.UserId = "simulator";
        settings.Password = "simulator";
        g_bPolling.store(true);
    }
    void TearDown() override {
        // The run flag is cleared before disconnecting, so a fetch still blocked in another thread
        // gives up instead of reading on.
        g_bPolling.store(false);
        m_Poller.Disconnect();
        m_Peer.Stop();
    }

    bool ConnectAndLogin() { return m_Poller.Connect() && m_Poller.Login(); }

    // A fetch that still waits after five seconds is a failure: the server is then stopped.
    Fetched Fetch() {
        // The fetch runs on its own thread so that a receiver that never returns is reported
        // rather than hanging the test. Clearing g_bPolling is what lets get() return afterwards.
        auto fetching = std::async(std::launch::async, [this] {
            Fetched result;
            std::string reserved;
            result.ok = m_Poller.FetchMessage(result.number, result.text, reserved, 0);
            return result;
        });
        if (fetching.wait_for(5s) != std::future_status::ready) {
            ADD_FAILURE() << "the fetch still waits";
            g_bPolling.store(false);
        }
        return fetching.get();
    }

    Fetched FetchHeld() {
        Fetched result;
        result.ok = m_Poller.FetchHeldMessage(result.number, result.text);
        return result;
    }

    // Declared first, so the scale is already in force when the peer and the poller are built.
    ScopedTimingScale m_Scale{0.01};  // answer steps of 50 ms
    simulator_peer::SimulatorPeer m_Peer;
    CSimulatorMessagePoller m_Poller{nullptr};
};

}  // namespace

TEST_F(SimulatorMessagePollerTest, LoginNeedsPlusOKForUserAndPassword) {
    const struct {
        const char* name;
        std::function<void(simulator_peer::SimulatorPeer&)> script;
        std::string password;
        bool logged_in;
    } cases[] = {
        {"both accepted", [](simulator_peer::SimulatorPeer&) {}, "simulator", true},
        {"user refused",
         [](simulator_peer::SimulatorPeer& peer) { peer.AnswerWithError("-ERR no such user", 1, "USER"); },
         "simulator", false},
        {"password refused",
         [](simulator_peer::SimulatorPeer& peer) { peer.AnswerWithError("-ERR locked", 1, "PASS"); },
         "simulator", false},
        {"wrong password", [](simulator_peer::SimulatorPeer&) {}, "other", false},
        {"plus without OK",
         [](simulator_peer::SimulatorPeer& peer) { peer.AnswerWithError("+NO", 1, "USER"); }, "simulator",
         false},
        {"notice lines before the status are skipped",
         [](simulator_peer::SimulatorPeer& peer) {
             simulator_peer::PeerAnswerScript script;
             // Neither line starts with '+' or '-', so WaitForStatusLine must read past both
             // before the real status.
             script.lines_before = {"110 notice", "OK but not a status"};
             peer.Script(script, 1, "PASS");
         },
         "simulator", true},
        {"status split one byte per segment",
         [](simulator_peer::SimulatorPeer& peer) {
             simulator_peer::PeerAnswerScript script;
             // The status line arrives in pieces 1 ms apart and must be joined back into one
             // answer.
             script.segments = 100;
             script.segment_pause = 1ms;
             peer.Script(script, 1, "USER");
         },
         "simulator", true},
    };
    for (const auto& c : cases) {
        // Scripts are cleared per case so a refusal cannot carry over into the next login.
        m_Peer.ClearScripts();
        c.script(m_Peer);
        ActiveReceiverSettings().Password = c.password;
        EXPECT_EQ(ConnectAndLogin(), c.logged_in) << c.name;
        m_Poller.Disconnect();
    }
    // The peer logs every case's lines, but the first two come from "both accepted" and show the
    // exact command form.
    const auto lines = m_Peer.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "USER simulator");
    EXPECT_EQ(lines[1], "PASS simulator");
}

TEST_F(SimulatorMessagePollerTest, EachLineGivesTheNumberBeforeTheFirstColonAndTheTextWithItsLineEnd) {
    ASSERT_TRUE(ConnectAndLogin());
    m_Peer.Deliver("+4915112345678:Hello there");
    m_Peer.Deliver("4711:time: 12:30");
    // A leading colon yields an empty number rather than being skipped.
    m_Peer.Deliver(":no number");
    const struct {
        const char* number;
        const char* text;
    } expected[] = {
        {"+4915112345678", "Hello there\r\n"}, {"4711", "time: 12:30\r\n"}, {"", "no number\r\n"}};
    for (const auto& e : expected) {
        const Fetched got = Fetch();
        ASSERT_TRUE(got.ok) << e.number;
        EXPECT_EQ(got.number, e.number);
        EXPECT_EQ(got.text, e.text);
        m_Poller.ConfirmMessage(true);
    }
}

TEST_F(SimulatorMessagePollerTest, BytesAfterALineEndInTheSameSegmentAreKeptForTheNextFetch) {
    ASSERT_TRUE(ConnectAndLogin());
    m_Peer.DeliverTogether({"111:one", "222:two"});
    // The "5" after the line end of 444 starts the next line: with "55:five\r\n" from the
    // following send it becomes 555.
    m_Peer.DeliverSegments({"33", "3:th", "ree\r", "\n444:four\r\n5"});
    m_Peer.DeliverSegments({"55:five\r\n"});
    // Every byte comes in its own segment, so the line end itself is split between "\r" and "\n".
    m_Peer.DeliverSegments({"6", "6", ":", "s", "i", "x", "\r", "\n"});  // one byte per segment
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"111", "one\r\n"},  {"222", "two\r\n"},  {"333", "three\r\n"},
        {"444", "four\r\n"}, {"555", "five\r\n"}, {"66", "six\r\n"}};
    for (const auto& [number, text] : expected) {
        const Fetched got = Fetch();
        ASSERT_TRUE(got.ok) << number;
        EXPECT_EQ(got.number, number);
        EXPECT_EQ(got.text, text);
        m_Poller.ConfirmMessage(true);
    }
}

TEST_F(SimulatorMessagePollerTest, ALineWithoutColonIsSkippedAndTheLinesAfterItStillCome) {
    ASSERT_TRUE(ConnectAndLogin());
    // Both the text without a colon and the empty line are skipped inside one fetch, which still
    // returns 123.
    m_Peer.DeliverTogether({"no colon here", "", "123:after"});
    const Fetched got = Fetch();
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.number, "123");
    EXPECT_EQ(got.text, "after\r\n");
}

TEST_F(SimulatorMessagePollerTest, ASilentPeerKeepsTheFetchWaitingUntilTheServerStops) {
    ASSERT_TRUE(ConnectAndLogin());
    // Fetch itself waits on a second thread, and this outer thread lets the test watch it while it
    // is still blocked.
    auto fetch = std::async(std::launch::async, [this] { return Fetch(); });
    EXPECT_EQ(fetch.wait_for(300ms), std::future_status::timeout);  // six answer steps and still waiting
    const auto stopped_at = std::chrono::steady_clock::now();
    g_bPolling.store(false);
    ASSERT_EQ(fetch.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(fetch.get().ok);
    // The stop must end the wait promptly, within one second, not after some long receive timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 1s);
    EXPECT_FALSE(Fetch().ok);  // and no fetch at all while stopped
}

TEST_F(SimulatorMessagePollerTest, APeerThatClosesEndsTheFetch) {
    ASSERT_TRUE(ConnectAndLogin());
    // The peer must have accepted the connection, or DisconnectAll could close nothing and the
    // fetch would wait instead.
    ASSERT_TRUE(m_Peer.WaitForOpenConnections(1, 5s));
    m_Peer.DisconnectAll();
    EXPECT_FALSE(Fetch().ok);
}

TEST_F(SimulatorMessagePollerTest, AMessageNotStoredIsOfferedAgainAlsoAfterReconnecting) {
    ASSERT_TRUE(ConnectAndLogin());
    m_Peer.Deliver("777:keep me");
    Fetched got = Fetch();
    ASSERT_TRUE(got.ok);
    // Not stored, so the message stays held, and Disconnect does not drop it.
    m_Poller.ConfirmMessage(false);
    m_Poller.Disconnect();
    ASSERT_TRUE(ConnectAndLogin());
    got = Fetch();
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.number, "777");
    EXPECT_EQ(got.text, "keep me\r\n");
    // Only after a true confirmation does the next fetch move on to a new line.
    m_Poller.ConfirmMessage(true);
    m_Peer.Deliver("778:next");
    got = Fetch();
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.number, "778");
}

TEST_F(SimulatorMessagePollerTest, ConnectResolvesNamesAndFailsOnAClosedPortOrPortZero) {
    ActiveReceiverSettings().IpAddress = "localhost";
    EXPECT_TRUE(m_Poller.Connect());
    m_Poller.Disconnect();
    ActiveReceiverSettings().IpAddress = "127.0.0.1";
    // Port 0 must be refused, and so must a real port once the peer has stopped.
    ActiveReceiverSettings().Port = 0;
    EXPECT_FALSE(m_Poller.Connect());
    const std::uint16_t port = m_Peer.Port();
    m_Peer.Stop();
    ActiveReceiverSettings().Port = port;
    EXPECT_FALSE(m_Poller.Connect());
    m_Poller.Disconnect();  // harmless when not connected
    // Login without a connection fails instead of sending.
    EXPECT_FALSE(m_Poller.Login());
}

TEST_F(SimulatorMessagePollerTest, LinesReadAheadSurviveADisconnectAndComeFirstOnTheNextConnection) {
    ASSERT_TRUE(ConnectAndLogin());
    m_Peer.DeliverTogether({"111:one", "222:two", "333:three"});
    Fetched got = Fetch();
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.number, "111");
    // 222 and 333 were already read with 111 and are kept across the disconnect.
    m_Poller.ConfirmMessage(false);  // not stored: the cycle ends
    m_Poller.Disconnect();
    ASSERT_TRUE(ConnectAndLogin());
    m_Peer.Deliver("444:four");
    // The kept lines come before 444, which is sent only on the new connection.
    for (const char* number : {"111", "222", "333", "444"}) {
        got = Fetch();
        ASSERT_TRUE(got.ok) << number;
        EXPECT_EQ(got.number, number);
        m_Poller.ConfirmMessage(true);
    }
}

TEST_F(SimulatorMessagePollerTest, AfterAStopWhatWasReadIsStillHandedOutWithoutWaiting) {
    ASSERT_TRUE(ConnectAndLogin());
    m_Peer.DeliverTogether({"111:one", "222:two", "333:three"});
    Fetched got = Fetch();
    ASSERT_TRUE(got.ok);
    m_Poller.ConfirmMessage(false);
    g_bPolling.store(false);
    m_Poller.Disconnect();
    // Even with lines kept, FetchMessage refuses while stopped.
    EXPECT_FALSE(Fetch().ok);  // no fetch from the peer while stopped
    const auto started = std::chrono::steady_clock::now();
    for (const char* number : {"111", "222", "333"}) {
        // 111 comes back as the unconfirmed message, and 222 and 333 come from the lines read
        // ahead.
        got = FetchHeld();
        ASSERT_TRUE(got.ok) << number;
        EXPECT_EQ(got.number, number);
        m_Poller.ConfirmMessage(true);
    }
    EXPECT_FALSE(FetchHeld().ok);
    // Under a second shows none of these fetches waited on the peer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(SimulatorMessagePollerTest, OnlyTheLineEndEndsALine) {
    ASSERT_TRUE(ConnectAndLogin());
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"marker", "code 11EE ok"},
        {"marker at the start", "11EE"},
        {"end-of-text byte", std::string("a\x03z", 3)},
        {"both", std::string("x11EE\x03y", 7)},
    };
    for (const auto& c : cases) {
        m_Peer.Deliver("4711:" + c.text);
        const Fetched got = Fetch();
        ASSERT_TRUE(got.ok) << c.name;
        EXPECT_EQ(got.number, "4711") << c.name;
        EXPECT_EQ(got.text, c.text + "\r\n") << c.name;
        m_Poller.ConfirmMessage(true);
    }
    // A following line still arrives on its own, so none of these bytes left data behind.
    m_Peer.Deliver("4712:next");
    const Fetched next = Fetch();
    ASSERT_TRUE(next.ok);
    EXPECT_EQ(next.number, "4712");
}

TEST_F(SimulatorMessagePollerTest, AnOverLongLineIsSkippedAloneAndTheConnectionStays) {
    ASSERT_TRUE(ConnectAndLogin());
    const std::string longest =
        "4711:" + std::string(CSocketMessagePoller::kExchangeSize - 7, 'a');  // + CR LF
    m_Peer.Deliver("1:" + std::string(3000, 'x'));
    // This line is 2204 bytes, and with the 3000-byte line before it, both are expected to be
    // skipped as too long.
    m_Peer.DeliverSegments({"2:" + std::string(1500, 'y'), std::string(700, 'y') + "\r", "\n333:after\r\n"});
    m_Peer.Deliver(longest);
    const struct {
        const char* number;
        std::string text;
    } expected[] = {{"333", "after\r\n"}, {"4711", longest.substr(5) + "\r\n"}};
    for (const auto& e : expected) {
        const Fetched got = Fetch();
        ASSERT_TRUE(got.ok) << e.number;
        EXPECT_EQ(got.number, e.number);
        EXPECT_EQ(got.text, e.text);
        m_Poller.ConfirmMessage(true);
    }
    // One connection in total shows that skipping an over-long line did not make the receiver
    // reconnect.
    EXPECT_EQ(m_Peer.ConnectionCount(), 1);
}

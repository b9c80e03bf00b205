/*
 * Exercises SimulatorPeer in process over real loopback connections. Before each test the fixture
 * starts a peer with default options, whose account and password are both "simulator", and
 * LineClient objects play the channel side. Each test checks the answers on the wire and also what
 * the peer kept: received lines, messages, sent segments, deliveries and counts. Scripts, refused
 * numbers and queued lines are set on the peer before the command or login they should affect.
 * Connections are served apart from the test thread, so expected records are awaited within
 * kLimit, and silence is checked over kQuiet.
 */
#include "testing/simulator_peer/simulator_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/simulator_peer/line_client.h"

namespace simulator_peer {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kLimit{5000};  // upper bound for anything that should happen at once
constexpr milliseconds kQuiet{200};   // window in which nothing may arrive

class SimulatorPeerTest : public ::testing::Test {
protected:
    // Every test starts with a default peer. A test that needs other options calls StartPeer
    // again, which replaces that peer.
    void SetUp() override { StartPeer({}); }

    // An ASSERT inside a helper returns only from the helper, so a failed start does not by itself
    // stop the calling test.
    void StartPeer(SimulatorPeerOptions options) {
        m_pPeer = std::make_unique<SimulatorPeer>(std::move(options));
        std::string error;
        ASSERT_TRUE(m_pPeer->Start(&error)) << error;
        ASSERT_NE(m_pPeer->Port(), 0);
    }

    // The defaults match the account that a default SimulatorPeerOptions accepts.
    void ConnectAndLogin(LineClient& client, const std::string& user = "simulator",
                         const std::string& password = "simulator") {
        ASSERT_TRUE(client.Connect(m_pPeer->Port()));
        ASSERT_EQ(client.Ask("USER " + user), "+OK send PASS");
        ASSERT_EQ(client.Ask("PASS " + password), "+OK logged in");
    }

    std::unique_ptr<SimulatorPeer> m_pPeer;
};

TEST_F(SimulatorPeerTest, LoginAndMessageAreAnsweredWithOkAndTheMessageIsRecorded) {
    LineClient client;
    ASSERT_TRUE(client.Connect(m_pPeer->Port()));
    EXPECT_EQ(client.Ask("USER simulator"), "+OK send PASS");
    EXPECT_EQ(client.Ask("PASS simulator"), "+OK logged in");
    EXPECT_EQ(client.Ask("MOBILE +491701234567"), "+OK");
    EXPECT_EQ(client.Ask("MESSAGE"), "+OK send the text and end it with a line holding a single full stop");
    EXPECT_EQ(client.Ask("Hello: world\r\n."), "+OK message accepted");

    ASSERT_TRUE(m_pPeer->WaitForMessages(1, kLimit));
    const PeerMessage message = m_pPeer->Messages().at(0);
    // Session numbers start at 1 with the first connection to this peer.
    EXPECT_EQ(message.session, 1);
    EXPECT_EQ(message.user, "simulator");
    EXPECT_EQ(message.number, "+491701234567");
    EXPECT_EQ(message.text, "Hello: world");
    EXPECT_TRUE(message.accepted);
    EXPECT_EQ(message.answer, "+OK message accepted");
    // Lines keeps every received line in order, without its CR LF, the text line and the closing
    // full stop included.
    EXPECT_EQ(m_pPeer->Lines(),
              (std::vector<std::string>{"USER simulator", "PASS simulator", "MOBILE +491701234567", "MESSAGE",
                                        "Hello: world", "."}));
    EXPECT_EQ(m_pPeer->LoginCount(), 1);
}

TEST_F(SimulatorPeerTest, WithoutRecordsTheCountsAndWaitsStillWorkAndNothingIsKept) {
    SimulatorPeerOptions options;
    options.keep_records = false;
    StartPeer(options);
    LineClient client;
    ConnectAndLogin(client);
    // Waits begun before the records come are woken by them.
    bool lines_reached = false;
    bool numbers_reached = false;
    // 2 + 2 * 4 is ten lines: USER and PASS, then MOBILE, MESSAGE, the text and the full stop for
    // each of two messages. The count is reached during the second message. Both waits start
    // before anything is sent, so true shows that the arriving records woke them.
    std::thread line_waiter([&] { lines_reached = m_pPeer->WaitForLines(2 + 2 * 4, kLimit); });
    // Three messages go to two different numbers, the first and third being the same, so the
    // accepted-number count reaches 2 and stays there.
    std::thread number_waiter([&] { numbers_reached = m_pPeer->WaitForAcceptedNumbers(2, kLimit); });
    for (const std::string number : {"+491701234567", "+491701234568", "+491701234567"}) {
        EXPECT_EQ(client.Ask("MOBILE " + number), "+OK");
        EXPECT_EQ(client.Ask("MESSAGE"),
                  "+OK send the text and end it with a line holding a single full stop");
        EXPECT_EQ(client.Ask("text\r\n."), "+OK message accepted");
    }

    line_waiter.join();
    number_waiter.join();
    EXPECT_TRUE(lines_reached);
    EXPECT_TRUE(numbers_reached);
    EXPECT_TRUE(m_pPeer->WaitForMessages(3, kLimit));
    EXPECT_TRUE(m_pPeer->WaitForAcceptedNumbers(2, kLimit));
    EXPECT_TRUE(m_pPeer->WaitForLines(2 + 3 * 4, kLimit));
    // Fourteen lines came and a fifteenth never will; a zero limit makes the wait answer at once.
    EXPECT_FALSE(m_pPeer->WaitForLines(2 + 3 * 4 + 1, milliseconds(0)));
    EXPECT_EQ(m_pPeer->MessageCount(), 3u);
    EXPECT_EQ(m_pPeer->AcceptedNumberCount(), 2u);
    EXPECT_EQ(m_pPeer->LoginCount(), 1);
    EXPECT_TRUE(m_pPeer->Lines().empty());
    EXPECT_TRUE(m_pPeer->Messages().empty());
    EXPECT_TRUE(m_pPeer->SentSegments().empty());
}

// Each case sends the raw bytes after MESSAGE. The recorded text drops only the CR LF before the
// closing full stop, so inner line ends, a lone LF and a line holding a space and a full stop all
// stay in the text.
TEST_F(SimulatorPeerTest, TextIsTheBytesBetweenTheMessageAnswerAndTheClosingFullStop) {
    const struct {
        const char* name;
        std::string sent;  // after "MESSAGE"
        std::string text;
    } cases[] = {
        {"empty text", "\r\n.\r\n", ""},
        {"one line", "abc\r\n.\r\n", "abc"},
        {"two lines keep their line end", "line one\r\nline two\r\n.\r\n", "line one\r\nline two"},
        {"bare line feed kept as sent", "a\nb\r\n.\r\n", "a\nb"},
        {"full stop inside a line", "x.y\r\n .\r\n.\r\n", "x.y\r\n ."},
        {"bytes above 127", "\xe4\xf6\xfc\x80\r\n.\r\n", "\xe4\xf6\xfc\x80"},
    };
    LineClient client;
    ConnectAndLogin(client);
    std::size_t count = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(client.Ask("MOBILE 123"), "+OK") << c.name;
        ASSERT_EQ(client.Ask("MESSAGE").substr(0, 3), "+OK") << c.name;
        // Send is used, not Ask, because the text may span several lines and only the final full
        // stop draws an answer.
        ASSERT_TRUE(client.Send(c.sent)) << c.name;
        std::string answer;
        ASSERT_TRUE(client.ReadLine(answer)) << c.name;
        EXPECT_EQ(answer, "+OK message accepted") << c.name;
        // Messages accumulate over the cases, so the wait is for the running total and the case's
        // text is the last message.
        ASSERT_TRUE(m_pPeer->WaitForMessages(++count, kLimit)) << c.name;
        EXPECT_EQ(m_pPeer->Messages().back().text, c.text) << c.name;
    }
}

// Each case uses a fresh connection, so login state never carries from one case to the next, and
// no case gets as far as a message.
TEST_F(SimulatorPeerTest, CommandsAreRefusedWithAMinusLineUntilTheLoginSucceeds) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> exchange;  // line sent, answer expected
    } cases[] = {
        {"wrong password",
         {{"USER simulator", "+OK send PASS"},
          {"PASS guess", "-ERR login refused"},
          {"MOBILE 1", "-ERR not logged in"}}},
        {"wrong user",
         {{"USER nobody", "+OK send PASS"},
          {"PASS simulator", "-ERR login refused"},
          {"MESSAGE", "-ERR not logged in"}}},
        {"password before user", {{"PASS simulator", "-ERR send USER first"}}},
        {"message before login", {{"MOBILE 1", "-ERR not logged in"}}},
        {"message text before number",
         {{"USER simulator", "+OK send PASS"},
          {"PASS simulator", "+OK logged in"},
          {"MESSAGE", "-ERR send MOBILE first"}}},
        {"unknown command", {{"HELO", "-ERR unknown command"}}},
        {"lower-case words are understood",
         {{"user simulator", "+OK send PASS"}, {"pass simulator", "+OK logged in"}, {"mobile 1", "+OK"}}},
        {"new USER ends the login",
         {{"USER simulator", "+OK send PASS"},
          {"PASS simulator", "+OK logged in"},
          {"USER simulator", "+OK send PASS"},
          {"MOBILE 1", "-ERR not logged in"}}},
    };
    for (const auto& c : cases) {
        LineClient client;
        ASSERT_TRUE(client.Connect(m_pPeer->Port())) << c.name;
        for (const auto& [line, answer] : c.exchange) {
            EXPECT_EQ(client.Ask(line), answer) << c.name << ": " << line;
        }
    }
    EXPECT_TRUE(m_pPeer->Messages().empty());
}

// A scripted error on MOBILE leaves no number set, so the following MESSAGE is refused. A scripted
// error on the full stop still records the message, marked not accepted and with the error as its
// answer. Each script has a count of 1, so later MOBILE commands get +OK.
TEST_F(SimulatorPeerTest, ScriptedErrorReplacesTheAnswerAndTheCommandHasNoEffect) {
    m_pPeer->AnswerWithError("-ERR busy", 1, kPeerCommandMobile);
    m_pPeer->AnswerWithError("-ERR queue full", 1, kPeerCommandTextEnd);
    LineClient client;
    ConnectAndLogin(client);  // the scripts wait for their command
    EXPECT_EQ(client.Ask("MOBILE 111"), "-ERR busy");
    // Shows that MOBILE 111 had no effect.
    EXPECT_EQ(client.Ask("MESSAGE"), "-ERR send MOBILE first");
    EXPECT_EQ(client.Ask("MOBILE 222"), "+OK");
    EXPECT_EQ(client.Ask("MESSAGE").substr(0, 3), "+OK");
    EXPECT_EQ(client.Ask("refused text\r\n."), "-ERR queue full");
    // After the refused text the connection is back in command mode.
    EXPECT_EQ(client.Ask("MOBILE 333"), "+OK");

    ASSERT_TRUE(m_pPeer->WaitForMessages(1, kLimit));
    const PeerMessage message = m_pPeer->Messages().at(0);
    EXPECT_EQ(message.number, "222");
    EXPECT_EQ(message.text, "refused text");
    EXPECT_FALSE(message.accepted);
    EXPECT_EQ(message.answer, "-ERR queue full");
}

// Without a command name the script matches any command: the first two USER lines get the error
// and the third is answered normally. A count of -1 keeps the PASS error for every PASS until
// ClearScripts removes it.
TEST_F(SimulatorPeerTest, ScriptedErrorsApplyToTheNextCountCommandsOrToEveryOne) {
    m_pPeer->AnswerWithError("-ERR first", 2);
    LineClient client;
    ASSERT_TRUE(client.Connect(m_pPeer->Port()));
    EXPECT_EQ(client.Ask("USER simulator"), "-ERR first");
    EXPECT_EQ(client.Ask("USER simulator"), "-ERR first");
    EXPECT_EQ(client.Ask("USER simulator"), "+OK send PASS");

    m_pPeer->AnswerWithError("-ERR always", -1, kPeerCommandPass);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(client.Ask("PASS simulator"), "-ERR always");
    }
    m_pPeer->ClearScripts();
    EXPECT_EQ(client.Ask("PASS simulator"), "+OK logged in");
}

TEST_F(SimulatorPeerTest, SilentCommandGetsNoAnswerAndTheConnectionStaysOpen) {
    // Only the first PASS goes unanswered; the second is answered normally.
    m_pPeer->StaySilent(1, kPeerCommandPass);
    LineClient client;
    ASSERT_TRUE(client.Connect(m_pPeer->Port()));
    EXPECT_EQ(client.Ask("USER simulator"), "+OK send PASS");
    ASSERT_TRUE(client.SendLine("PASS simulator"));
    EXPECT_TRUE(client.StaysQuiet(kQuiet));
    // The silent PASS was not carried out: the connection is still not logged in.
    EXPECT_EQ(client.Ask("MOBILE 1"), "-ERR not logged in");  // the silent login did not count
    EXPECT_EQ(client.Ask("PASS simulator"), "+OK logged in");
}

TEST_F(SimulatorPeerTest, LateAnswerComesOnlyAfterItsDelay) {
    // The +OK is held for 400 ms, twice kQuiet, so nothing comes in the first 200 ms and the
    // answer arrives well within kLimit.
    m_pPeer->AnswerLate(kQuiet * 2, 1, kPeerCommandMobile);
    LineClient client;
    ConnectAndLogin(client);
    ASSERT_TRUE(client.SendLine("MOBILE 1"));
    EXPECT_TRUE(client.StaysQuiet(kQuiet));
    std::string line;
    ASSERT_TRUE(client.ReadLine(line, kLimit));
    EXPECT_EQ(line, "+OK");
    EXPECT_EQ(client.Ask("MOBILE 2"), "+OK") << "only the next such command was late";
}

TEST_F(SimulatorPeerTest, SurplusLinesFollowTheAnswerAndRefusedNumbersStayRefused) {
    // The two surplus lines follow the +OK of the first MOBILE only. Ask reads one line, so they
    // are read separately after it.
    m_pPeer->AnswerWithSurplus({"+OK surplus", "-ERR surplus"}, 1, kPeerCommandMobile);
    m_pPeer->RefuseNumber("999");
    LineClient client;
    ConnectAndLogin(client);
    EXPECT_EQ(client.Ask("MOBILE 1"), "+OK");
    std::string line;
    ASSERT_TRUE(client.ReadLine(line, kLimit));
    EXPECT_EQ(line, "+OK surplus");
    ASSERT_TRUE(client.ReadLine(line, kLimit));
    EXPECT_EQ(line, "-ERR surplus");
    EXPECT_TRUE(m_pPeer->WaitForSent("-ERR surplus\r\n", 1, kLimit));
    // RefuseNumber takes no count. It holds on this connection and on the next one.
    EXPECT_EQ(client.Ask("MOBILE 999"), "-ERR number refused");
    LineClient second;  // on every connection, every time
    ConnectAndLogin(second);
    EXPECT_EQ(second.Ask("MOBILE 999"), "-ERR number refused");
    EXPECT_EQ(second.Ask("MESSAGE"), "-ERR send MOBILE first") << "the refusal had no effect";
}

TEST_F(SimulatorPeerTest, ScriptedCloseDropsTheConnectionWithoutAnswer) {
    // CloseOn is given a command but no count. MESSAGE then ends the connection instead of being
    // answered.
    m_pPeer->CloseOn(kPeerCommandMessage);
    LineClient client;
    ConnectAndLogin(client);
    EXPECT_EQ(client.Ask("MOBILE 1"), "+OK");
    ASSERT_TRUE(client.SendLine("MESSAGE"));
    EXPECT_TRUE(client.WaitClosed(kLimit));
    // The peer counts the dropped connection as closed, and it still accepts a new one that can
    // log in.
    EXPECT_TRUE(m_pPeer->WaitForOpenConnections(0, kLimit));

    LineClient second;  // the listener stays open
    ConnectAndLogin(second);
}

TEST_F(SimulatorPeerTest, DisconnectAllHangsUpOnWaitingClients) {
    LineClient client;
    ConnectAndLogin(client);
    // The peer closes the connections from its side while the client sends nothing.
    m_pPeer->DisconnectAll();
    EXPECT_TRUE(client.WaitClosed(kLimit));
}

// The answer to USER is cut into `segments` pieces with a 5 ms pause between them. A piece is
// never shorter than one byte, so 1000 pieces of the 15-byte "+OK send PASS\r\n" give 15 segments.
// SentSegments covers the whole peer, so counting starts from `before`. Each case registers its
// own count-1 script, which that case's USER uses up.
TEST_F(SimulatorPeerTest, SplitAnswerArrivesWholeToALineReader) {
    const struct {
        const char* name;
        std::size_t segments;
        std::size_t expected_segments;
    } cases[] = {
        {"two pieces", 2, 2},
        {"three pieces", 3, 3},
        {"one byte each", 1000, std::string("+OK send PASS\r\n").size()},
    };
    for (const auto& c : cases) {
        PeerAnswerScript script;
        script.segments = c.segments;
        script.segment_pause = milliseconds(5);
        m_pPeer->Script(script, 1, kPeerCommandUser);
        const std::size_t before = m_pPeer->SentSegments().size();
        LineClient client;
        ASSERT_TRUE(client.Connect(m_pPeer->Port())) << c.name;
        EXPECT_EQ(client.Ask("USER simulator"), "+OK send PASS") << c.name;
        const std::vector<std::string> sent = m_pPeer->SentSegments();
        ASSERT_EQ(sent.size() - before, c.expected_segments) << c.name;
        std::string joined;
        for (std::size_t i = before; i < sent.size(); ++i) {
            joined += sent[i];
        }
        EXPECT_EQ(sent[before].find('\n'), std::string::npos) << c.name;  // no line end in the first piece
        EXPECT_EQ(joined, "+OK send PASS\r\n") << c.name;
    }
}

// lines_before are sent ahead of the status line. By default they share its segment; with
// segment_per_line each line gets its own segment.
TEST_F(SimulatorPeerTest, LinesBeforeTheStatusLineComeFirstTogetherOrEachInItsOwnSegment) {
    const struct {
        const char* name;
        bool segment_per_line;
        std::vector<std::string> segments;
    } cases[] = {
        {"together", false, {"110 notice\r\n220 another\r\n+OK\r\n"}},
        {"one segment per line", true, {"110 notice\r\n", "220 another\r\n", "+OK\r\n"}},
    };
    for (const auto& c : cases) {
        PeerAnswerScript script;
        script.lines_before = {"110 notice", "220 another"};
        script.segment_per_line = c.segment_per_line;
        script.segment_pause = milliseconds(5);
        m_pPeer->Script(script, 1, kPeerCommandMobile);
        LineClient client;
        ConnectAndLogin(client);
        // Taken after the login so that the login answers are not among the segments compared.
        const std::size_t before = m_pPeer->SentSegments().size();
        ASSERT_TRUE(client.SendLine("MOBILE 5")) << c.name;
        std::string line;
        for (const char* expected : {"110 notice", "220 another", "+OK"}) {
            ASSERT_TRUE(client.ReadLine(line)) << c.name;
            EXPECT_EQ(line, expected) << c.name;
        }
        const std::vector<std::string> sent = m_pPeer->SentSegments();
        EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<long>(before), sent.end()), c.segments)
            << c.name;
    }
}

// Queued lines are held back through USER and go out right after a successful PASS, in queue
// order.
TEST_F(SimulatorPeerTest, QueuedLinesAreDeliveredOnlyAfterTheLogin) {
    m_pPeer->Deliver("+4915112345:first text");
    m_pPeer->DeliverTogether({"+4915100001:second", "+4915100002:third: with colon"});
    LineClient client;
    ASSERT_TRUE(client.Connect(m_pPeer->Port()));
    EXPECT_EQ(client.Ask("USER simulator"), "+OK send PASS");
    EXPECT_TRUE(client.StaysQuiet(kQuiet));
    EXPECT_EQ(client.Ask("PASS simulator"), "+OK logged in");

    std::string line;
    for (const char* expected :
         {"+4915112345:first text", "+4915100001:second", "+4915100002:third: with colon"}) {
        ASSERT_TRUE(client.ReadLine(line));
        EXPECT_EQ(line, expected);
    }
    // Two deliveries, not three lines: DeliverTogether counts as one, and its lines went out as
    // one segment.
    ASSERT_TRUE(m_pPeer->WaitForDelivered(2, kLimit));
    EXPECT_EQ(m_pPeer->PendingDeliveries(), 0u);
    const std::vector<std::string> sent = m_pPeer->SentSegments();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.back(), "+4915100001:second\r\n+4915100002:third: with colon\r\n");  // one segment

    // A line queued while a delivering connection is logged in goes out without a new login.
    m_pPeer->Deliver("+4915100003:later");  // queued while logged in
    ASSERT_TRUE(client.ReadLine(line));
    EXPECT_EQ(line, "+4915100003:later");
}

// DeliverSegments sends its pieces exactly as given, even when one cuts a line. They still count
// as one delivery, whose Delivered entry is the pieces joined.
TEST_F(SimulatorPeerTest, DeliverySegmentsGoOutAsGivenAndMayCutALine) {
    m_pPeer->DeliverSegments({"+49151:cut ", "in two\r\nno colon here\r\n"});
    LineClient client;
    ConnectAndLogin(client);
    std::string line;
    ASSERT_TRUE(client.ReadLine(line));
    EXPECT_EQ(line, "+49151:cut in two");
    ASSERT_TRUE(client.ReadLine(line));
    EXPECT_EQ(line, "no colon here");
    ASSERT_TRUE(m_pPeer->WaitForDelivered(1, kLimit));
    const std::vector<std::string> sent = m_pPeer->SentSegments();
    ASSERT_GE(sent.size(), 2u);
    // The last two segments are the two pieces; the first ends in the middle of a line.
    EXPECT_EQ(sent[sent.size() - 2], "+49151:cut ");
    EXPECT_EQ(m_pPeer->Delivered().at(0), "+49151:cut in two\r\nno colon here\r\n");
}

// With a delivery account, the queued line waits through the sender's login and goes to the
// receiver. Each account is checked with its own password, so the receiver name with the sender's
// password is refused.
TEST_F(SimulatorPeerTest, WithADeliveryAccountOnlyItsConnectionIsSentTheLines) {
    SimulatorPeerOptions options;
    options.user = "sender";
    options.password = "s-secret";
    options.delivery_user = "receiver";
    options.delivery_password = "r-secret";
    StartPeer(options);
    m_pPeer->Deliver("777:for the receiver");

    LineClient sender;
    ConnectAndLogin(sender, "sender", "s-secret");
    EXPECT_TRUE(sender.StaysQuiet(kQuiet));
    // The line is still queued after the sender's login.
    EXPECT_EQ(m_pPeer->PendingDeliveries(), 1u);

    LineClient receiver;
    ConnectAndLogin(receiver, "receiver", "r-secret");
    std::string line;
    ASSERT_TRUE(receiver.ReadLine(line));
    EXPECT_EQ(line, "777:for the receiver");
    EXPECT_EQ(sender.Ask("MOBILE 1"), "+OK");
    EXPECT_EQ(receiver.Ask("USER receiver"), "+OK send PASS");
    EXPECT_EQ(receiver.Ask("PASS s-secret"), "-ERR login refused");
}

// A line queued after the only receiver has left stays pending until the next login.
TEST_F(SimulatorPeerTest, QueueWaitsForTheNextReceiverWhenTheFirstOneLeaves) {
    LineClient first;
    ConnectAndLogin(first);
    first.Close();
    // The peer must have seen the close before the line is queued, so that no receiver is
    // connected then.
    ASSERT_TRUE(m_pPeer->WaitForOpenConnections(0, kLimit));
    m_pPeer->Deliver("1:kept for later");
    EXPECT_EQ(m_pPeer->PendingDeliveries(), 1u);

    LineClient second;
    ConnectAndLogin(second);
    std::string line;
    ASSERT_TRUE(second.ReadLine(line));
    EXPECT_EQ(line, "1:kept for later");
}

// A message centre delivers again what a receiver did not take: a line written to a connection that
// goes away without reading it (the close resets the connection) goes to the next receiver; a line
// read before an orderly close does not.
TEST_F(SimulatorPeerTest, ALineTheReceiverLeftUnreadGoesToTheNextReceiverOneItReadDoesNot) {
    struct Case {
        const char* name;
        bool read_before_close;
        std::size_t pending_after;
    };
    // Each case starts a new peer, so pending counts from the previous case do not carry over.
    for (const Case& c : {Case{"left unread", false, 1u}, Case{"read", true, 0u}}) {
        StartPeer({});
        LineClient first;
        ConnectAndLogin(first);
        m_pPeer->Deliver("1:hello");
        ASSERT_TRUE(m_pPeer->WaitForDelivered(1, kLimit)) << c.name;
        // The line must be at the client before the close, so the two cases differ only in whether
        // it was read.
        ASSERT_TRUE(first.AwaitUnread()) << c.name;
        if (c.read_before_close) {
            std::string line;
            ASSERT_TRUE(first.ReadLine(line)) << c.name;
        }
        first.Close();
        ASSERT_TRUE(m_pPeer->WaitForOpenConnections(0, kLimit)) << c.name;
        // 1 when the unread line was reset away and queued again; 0 when it was read before an
        // orderly close.
        EXPECT_EQ(m_pPeer->PendingDeliveries(), c.pending_after) << c.name;

        LineClient second;
        ConnectAndLogin(second);
        if (c.pending_after > 0) {
            std::string line;
            ASSERT_TRUE(second.ReadLine(line)) << c.name;
            EXPECT_EQ(line, "1:hello") << c.name;
        } else {
            EXPECT_TRUE(second.StaysQuiet(kQuiet)) << c.name;
        }
    }
}

// Waits with a short limit return false. Stop closes a connection that may still have an answer on
// its way, and a second Stop does nothing more.
TEST_F(SimulatorPeerTest, WaitsEndAtTheirLimitAndStopClosesOpenConnections) {
    EXPECT_FALSE(m_pPeer->WaitForMessages(1, milliseconds(20)));
    EXPECT_FALSE(m_pPeer->WaitForLogins(1, milliseconds(20)));
    LineClient client;
    ConnectAndLogin(client);
    ASSERT_TRUE(client.SendLine("MOBILE 9"));  // stop while the answer may still be on its way
    m_pPeer->Stop();
    std::string line;
    // The result is ignored because the +OK may or may not have been sent before Stop.
    client.ReadLine(line, kLimit);
    EXPECT_TRUE(client.WaitClosed(kLimit));
    m_pPeer->Stop();  // twice is harmless
}

TEST_F(SimulatorPeerTest, QuitIsAnsweredAndClosesTheConnection) {
    LineClient client;
    ASSERT_TRUE(client.Connect(m_pPeer->Port()));
    // QUIT is answered even before a login.
    EXPECT_EQ(client.Ask("QUIT"), "+OK bye");
    EXPECT_TRUE(client.WaitClosed(kLimit));
}

// The first peer takes any free port. A second peer asked for that same port cannot bind, so Start
// returns false with an error that contains "bind".
TEST(SimulatorPeerStartTest, BusyPortIsReportedAsAFailedStart) {
    SimulatorPeer first;
    ASSERT_TRUE(first.Start());
    SimulatorPeerOptions options;
    options.port = first.Port();
    SimulatorPeer second(options);
    std::string error;
    EXPECT_FALSE(second.Start(&error));
    EXPECT_NE(error.find("bind"), std::string::npos) << error;
}

}  // namespace

}  // namespace simulator_peer

/*
 * Tests LineExchange over a real loopback TCP connection. The fixture listens on a free port,
 * connects its TcpClient to it and accepts the peer socket, so each test writes the server's bytes
 * and reads them through the exchange. TakeInPieces feeds the bytes piece by piece to pin down
 * where answers end, however the bytes are split. The other tests cover over-long lines, the ways
 * GetResponse ends, a split line end, out-of-step bytes and read-ahead kept across closing.
 * Table-driven tests call Open for each case, so no case sees another case's bytes or state.
 */
#include "common/channel/line_exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using AnswerEnd = LineExchange::AnswerEnd;
using OverLong = LineExchange::OverLong;

// The limit for connecting and for each receive or wait step; on loopback a delivery never comes
// near it.
constexpr Milliseconds kLimit{2000};

// One loopback connection: `client` is the channel's end, the test writes the peer's bytes.
class LineExchangeTest : public ::testing::Test {
protected:
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }

    // A new connection, for each case of a table.
    void Open() {
        // Closing first lets Open be called again for each case of a table without keeping the
        // last case's sockets open.
        Close();
        m_nListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves the port at 0, so bind picks a free port, which getsockname
        // then reads back for Connect.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(m_nListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(::listen(m_nListener, 4), 0);
        socklen_t size = sizeof(address);
        ::getsockname(m_nListener, reinterpret_cast<sockaddr*>(&address), &size);
        // Connect completes against the listen backlog, so the accept that follows returns the
        // peer end without waiting.
        ASSERT_TRUE(m_Client.Connect("127.0.0.1", ntohs(address.sin_port), kLimit));
        m_nPeer = ::accept(m_nListener, nullptr, nullptr);
        ASSERT_GE(m_nPeer, 0);
    }
    void Close() {
        m_Client.Close();
        ClosePeer();
        if (m_nListener >= 0) {
            ::close(m_nListener);
            m_nListener = -1;
        }
    }

    void PeerSends(const std::string& bytes) {
        // MSG_NOSIGNAL makes a send to a closed connection fail with an error instead of raising
        // SIGPIPE; the assertion demands that the whole string goes out in one call.
        ASSERT_EQ(::send(m_nPeer, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    void ClosePeer() {
        if (m_nPeer >= 0) {
            ::close(m_nPeer);
            m_nPeer = -1;
        }
    }
    // The log callback stores each line in m_Log for LogHolds; "Test" is the name the exchange
    // puts in front of its log lines, as the over-long test checks.
    LineExchange Make(AnswerEnd end, OverLong over_long = OverLong::kSkipLine,
                      LineExchange::LengthRule own_rule = {}) {
        return LineExchange(
            end, over_long, "Test", [this](const std::string& line) { m_Log.push_back(line); },
            std::move(own_rule));
    }
    // Sends each piece only once the one before it was received, so the pieces arrive apart, and
    // takes every whole answer after each piece.
    std::vector<std::string> TakeInPieces(LineExchange& exchange, const std::vector<std::string>& pieces,
                                          bool* too_long = nullptr) {
        std::vector<std::string> answers;
        for (const std::string& piece : pieces) {
            PeerSends(piece);
            std::size_t received = 0;
            // Loops until every byte of this piece is in the exchange, counted by how much Pending
            // grows on each ReceiveSome. Pending is measured after TakeAnswer has removed what it
            // took, so the growth is only what arrived. For example, a 1502-byte piece arriving as
            // 1000 and then 502 bytes ends the loop once received reaches 1502.
            while (received < piece.size()) {
                const std::size_t before = exchange.Pending().size();
                if (exchange.ReceiveSome(m_Client, kLimit) != TcpClient::ReceiveResult::kData) {
                    ADD_FAILURE() << "the piece did not arrive";
                    return answers;
                }
                received += exchange.Pending().size() - before;
                std::string answer;
                for (LineExchange::Taken taken = exchange.TakeAnswer(answer);
                     taken != LineExchange::Taken::kNeedMore; taken = exchange.TakeAnswer(answer)) {
                    // kTooLong stops taking answers from this receive and is reported only through
                    // too_long; the outer loop still receives the rest of the piece.
                    if (taken == LineExchange::Taken::kTooLong) {
                        if (too_long != nullptr) {
                            *too_long = true;
                        }
                        break;
                    }
                    answers.push_back(answer);
                    // Cleared after each push, so each TakeAnswer call starts from an empty
                    // string.
                    answer.clear();
                }
            }
        }
        return answers;
    }
    // True when any logged line contains text anywhere in it, not only as the whole line.
    bool LogHolds(const std::string& text) const {
        for (const std::string& line : m_Log) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    int m_nListener = -1;
    int m_nPeer = -1;
    TcpClient m_Client;
    std::vector<std::string> m_Log;
};

TEST_F(LineExchangeTest, AnswersEndWhereTheRuleSaysHoweverThePiecesFall) {
    // 1500 bytes plus CR LF: a line well past the 1024 bytes that at_the_edge shows still fit.
    const std::string long_line = std::string(1500, 'x') + "\r\n";
    // Its carriage return is the 1024th byte: the line fits, and its line feed, received after it,
    // is not taken for another line.
    const std::string at_the_edge = std::string(1023, 'y') + "\r";
    // Each case lists how the peer's bytes are split into pieces and every answer expected, in
    // order. Answers keep their end bytes: CR, LF, CR LF, 0x03 or 11EE, as the case's rule allows.
    const struct {
        const char* name;
        AnswerEnd end;
        std::vector<std::string> pieces;
        std::vector<std::string> answers;
    } cases[] = {
        {"one whole line", AnswerEnd::kLineEnd, {"4711:hi\r\n"}, {"4711:hi\r\n"}},
        {"lines joined in one piece",
         AnswerEnd::kLineEnd,
         {"a\r\nb\nc\rd\r\n"},
         {"a\r\n", "b\n", "c\r", "d\r\n"}},
        {"a line split in the text", AnswerEnd::kLineEnd, {"4711:h", "i\r\n"}, {"4711:hi\r\n"}},
        {"carriage return and line feed apart", AnswerEnd::kLineEnd, {"a\r", "\nb\r\n"}, {"a\r", "b\r\n"}},
        {"11EE and 0x03 are text on a line rule",
         AnswerEnd::kLineEnd,
         {"x 11EE \x03 y\n"},
         {"x 11EE \x03 y\n"}},
        {"0x03 ends a status line where the rule says",
         AnswerEnd::kLineEndOrEtx,
         {"+OK\x03", "rest 11EE\n"},
         {"+OK\x03", "rest 11EE\n"}},
        {"11EE ends an answer where the rule says",
         AnswerEnd::kLineEndEtxOr11EE,
         {"ab11EEcd\x03"},
         {"ab11EE", "cd\x03"}},
        {"an over-long line skipped alone", AnswerEnd::kLineEnd, {"a\n", long_line, "b\n"}, {"a\n", "b\n"}},
        {"an over-long line ending in pieces",
         AnswerEnd::kLineEnd,
         {std::string(1100, 'z'), "z\r", "\nnext\n"},
         {"next\n"}},
        {"a line whose end is at the edge of the exchange",
         AnswerEnd::kLineEnd,
         {at_the_edge + "\n"},
         {at_the_edge}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        LineExchange exchange = Make(c.end);
        EXPECT_EQ(TakeInPieces(exchange, c.pieces), c.answers);
        // Pending must be empty after each case: every byte, skipped ones and split line feeds
        // included, was taken or dropped.
        EXPECT_TRUE(exchange.Pending().empty());
    }
}

TEST_F(LineExchangeTest, AnOverLongLineIsSkippedWithItsLengthInTheLogOrFailsTheExchange) {
    LineExchange skipping = Make(AnswerEnd::kLineEnd);
    EXPECT_EQ(TakeInPieces(skipping, {"a\n", std::string(1500, 'x') + "\r\n", "b\n"}),
              (std::vector<std::string>{"a\n", "b\n"}));
    // 1502 is the skipped line's length with its ending: 1500 'x' plus CR LF.
    EXPECT_TRUE(LogHolds("Test: line of 1502 bytes skipped")) << ::testing::PrintToString(m_Log);

    LineExchange failing = Make(AnswerEnd::kLineEnd, OverLong::kFail);
    bool too_long = false;
    // Under kFail, 1100 bytes with no line end are already too long, so TakeAnswer reports
    // kTooLong and no answer is given.
    EXPECT_TRUE(TakeInPieces(failing, {std::string(1100, 'x')}, &too_long).empty());
    EXPECT_TRUE(too_long);

    // A channel's own rule never skips: framing is lost.
    LineExchange own = Make(AnswerEnd::kOwnRule, OverLong::kSkipLine, [](std::string_view) { return 0; });
    too_long = false;
    EXPECT_TRUE(TakeInPieces(own, {std::string(1100, 'x')}, &too_long).empty());
    EXPECT_TRUE(too_long);
}

TEST_F(LineExchangeTest, TheWaitEndsOnTheStopConditionASilentStepAClosedPeerOrAnAnswer) {
    const struct {
        const char* name;
        bool wait_on;
        int stop_at_call;  // the stop condition answers true from this call on; 0: never
        bool peer_closes;
        LineExchange::Outcome outcome;
    } cases[] = {
        {"silent step ends the wait", false, 0, false, LineExchange::Outcome::kTimeout},
        {"waits on until stopped", true, 3, false, LineExchange::Outcome::kStopped},
        {"closed peer", true, 0, true, LineExchange::Outcome::kClosed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        LineExchange exchange = Make(AnswerEnd::kLineEnd);
        int calls = 0;
        LineExchange::Wait wait;
        wait.step = Milliseconds(20);
        wait.wait_on = c.wait_on;
        // The counter only moves when a stop is planned, because && short-circuits; in the "waits
        // on until stopped" case the first two checks answer false and the third answers true.
        wait.stopped = [&] { return c.stop_at_call != 0 && ++calls >= c.stop_at_call; };
        // The bytes have no line end, so nothing the peer sends here is ever a whole answer, and
        // answer must stay empty whatever the outcome.
        PeerSends("unfinished");
        if (c.peer_closes) {
            ClosePeer();
        }
        std::string answer;
        // With wait_on false the wait gives up after one 20 ms step (kTimeout). With wait_on true
        // it keeps stepping until stopped answers true (kStopped). A closed peer ends it with
        // kClosed even though unfinished bytes were received.
        EXPECT_EQ(exchange.GetResponse(m_Client, answer, wait), c.outcome);
        EXPECT_TRUE(answer.empty());
    }
    Open();
    LineExchange exchange = Make(AnswerEnd::kLineEnd);
    LineExchange::Wait wait;
    // With a step as long as kLimit, a whole line arrives within the first step and becomes the
    // answer, end bytes included.
    wait.step = kLimit;
    PeerSends("4711:hi\r\n");
    std::string answer;
    EXPECT_EQ(exchange.GetResponse(m_Client, answer, wait), LineExchange::Outcome::kAnswer);
    EXPECT_EQ(answer, "4711:hi\r\n");
}

TEST_F(LineExchangeTest, ALineFeedSplitFromItsCarriageReturnIsJoinedOrDroppedNeverAnAnswer) {
    for (const bool join : {true, false}) {
        SCOPED_TRACE(join ? "joined" : "dropped");
        Open();
        LineExchange exchange = Make(AnswerEnd::kLineEnd);
        PeerSends("+OK\r");
        // The CR alone is received first, so the LF arrives as a separate piece after the line has
        // already ended.
        ASSERT_EQ(exchange.ReceiveSome(m_Client, kLimit), TcpClient::ReceiveResult::kData);
        PeerSends("\n");
        LineExchange::Wait wait;
        wait.step = kLimit;
        // join decides whether the late LF is appended to the answer or dropped; either way the
        // exchange stays in step and nothing is left waiting.
        wait.join_split_line_end = join;
        std::string answer;
        ASSERT_EQ(exchange.GetResponse(m_Client, answer, wait), LineExchange::Outcome::kAnswer);
        EXPECT_EQ(answer, join ? "+OK\r\n" : "+OK\r");
        EXPECT_TRUE(exchange.IsInStep());
        // The line feed of a status line is no answer to the next command.
        EXPECT_EQ(exchange.TakeWaiting(m_Client), LineExchange::Waiting::kNothing);
    }
}

TEST_F(LineExchangeTest, BytesAfterAnAnswerOrBeforeACommandAreOutOfStep) {
    LineExchange exchange = Make(AnswerEnd::kLineEnd);
    // A fresh connection with nothing sent has nothing waiting.
    EXPECT_EQ(exchange.TakeWaiting(m_Client), LineExchange::Waiting::kNothing);

    LineExchange::Wait wait;
    wait.step = kLimit;
    // Two lines in one send: the first is the answer and the second is surplus, so the exchange is
    // out of step until Clear.
    PeerSends("+OK\r\n+OK surplus\r\n");
    std::string answer;
    ASSERT_EQ(exchange.GetResponse(m_Client, answer, wait), LineExchange::Outcome::kAnswer);
    EXPECT_EQ(answer, "+OK\r\n");
    EXPECT_FALSE(exchange.IsInStep());
    exchange.Clear();

    PeerSends("+OK late\r\n");
    // Wait until it is here: TakeWaiting never waits.
    ASSERT_EQ(exchange.ReceiveSome(m_Client, kLimit), TcpClient::ReceiveResult::kData);
    // kBytes reports the late line and leaves it in Pending, where the Clear below then drops it.
    EXPECT_EQ(exchange.TakeWaiting(m_Client), LineExchange::Waiting::kBytes);
    EXPECT_EQ(exchange.Pending(), "+OK late\r\n");
    exchange.Clear();

    ClosePeer();
    // With the peer closed, TakeWaiting reports kEnded instead of kNothing.
    EXPECT_EQ(exchange.TakeWaiting(m_Client), LineExchange::Waiting::kEnded);
}

TEST_F(LineExchangeTest, WhatWasReceivedAheadIsKeptAcrossTheClosingInOrder) {
    const struct {
        const char* name;
        AnswerEnd end;
        std::string sent;
        std::vector<std::string> kept;
    } cases[] = {
        {"whole lines and an unfinished one",
         AnswerEnd::kLineEnd,
         "1:a\r\n2:b\r\n3:c\r\n4:unfinished",
         {"2:b\r\n", "3:c\r\n", "4:unfinished"}},
        {"an unfinished frame of the channel's own rule is dropped",
         AnswerEnd::kOwnRule,
         "1:a\r\n2:b\r\n3:c",
         {"2:b\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        // The own rule also frames by line ends, so the two cases differ only in the unfinished
        // tail: the line rule keeps "4:unfinished" and the own rule drops "3:c".
        LineExchange exchange = Make(c.end, OverLong::kSkipLine, [](std::string_view received) {
            return LineExchange::LineLength(received, AnswerEnd::kLineEnd);
        });
        PeerSends(c.sent);
        LineExchange::Wait wait;
        wait.step = kLimit;
        std::string answer;
        ASSERT_EQ(exchange.GetResponse(m_Client, answer, wait), LineExchange::Outcome::kAnswer);
        EXPECT_EQ(answer, "1:a\r\n");
        // KeepReadAhead is called before the client closes. TakeReadAhead then hands back the kept
        // frames without the connection, one per call, in arrival order.
        exchange.KeepReadAhead(m_Client);
        m_Client.Close();
        std::vector<std::string> kept;
        while (exchange.TakeReadAhead(answer)) {
            kept.push_back(answer);
        }
        EXPECT_EQ(kept, c.kept);
        // Once drained, the exchange holds nothing more.
        EXPECT_FALSE(exchange.HoldsReadAhead());
    }
}

}  // namespace

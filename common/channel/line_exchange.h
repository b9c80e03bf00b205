// line_exchange.h: the exchange of one socket channel with its peer, shared by the sending socket
// channels and the socket receivers: where an answer ends, the bytes received but not yet taken, the
// wait for the next answer, the rule that keeps the exchange in step, and the answers kept when a
// connection closes.
//
// It keeps the framing rule (common/channel/framing_rule.h): an answer ends where the channel's rule
// says and nowhere else; on a line rule a carriage return takes the line feed right after it along,
// also when the line feed comes in a later piece; an over-long line is skipped alone with a log line
// (or, where the channel says so, fails the wait); bytes after an answer stay for the next one, so
// nothing read is dropped. Whether bytes are in step is the caller's call: IsInStep after an answer,
// TakeWaiting before a command.
#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/tcp_client.h"

// Owned by one socket channel and used only by the thread that drives it. Borrows the channel's
// connection for each call; owns the bytes received after the last answer and the answers kept from
// closed connections. Not copyable.
class LineExchange {
public:
    // The longest answer (or command) exchanged.
    static constexpr std::size_t kExchangeSize = 1024;
    // At most this many bytes already waiting on a connection are taken in when it is closed.
    static constexpr std::size_t kReadAheadLimit = 64 * kExchangeSize;

    // Where an answer ends. Each channel names its protocol's rule; nothing else ends an answer.
    enum class AnswerEnd {
        kLineEnd,           // line protocols: a carriage return, a line feed or the pair
        kLineEndOrEtx,      // the same, or the byte 0x03
        kLineEndEtxOr11EE,  // the same, or right after the text "11EE"
        kOwnRule,           // the channel's own length rule (binary protocols)
    };
    // What an answer that does not end within the exchange does.
    enum class OverLong {
        kSkipLine,  // its line is dropped up to its end (logged) and the next answer is read
        kFail,      // the wait fails; the channel gives the connection up
    };
    enum class Taken { kAnswer, kNeedMore, kTooLong };
    enum class Outcome { kAnswer, kTooLong, kTimeout, kClosed, kFailed, kStopped };
    enum class Waiting { kNothing, kBytes, kEnded };

    using LengthRule = std::function<std::size_t(std::string_view)>;
    using LogSink = std::function<void(const std::string&)>;

    // How GetResponse waits.
    struct Wait {
        Milliseconds step{0};  // the longest wait for one piece
        // Asked after every piece; true ends the wait with kStopped. Empty: only the connection's
        // own stop signal ends it.
        std::function<bool()> stopped;
        // A piece that does not come within `step` is waited for again (until stopped) instead of
        // ending the wait with kTimeout.
        bool wait_on = false;
        // An answer ending in a carriage return that was the last byte received waits up to one
        // step for its line feed and takes it along, so the answer is the same however the peer's
        // bytes were split.
        bool join_split_line_end = false;
    };

    // `name` begins the log lines ("Receiver", "Socket channel"); `own_rule` gives the length of the
    // first whole answer for kOwnRule (0 while it is incomplete). Over-long lines are skipped only on
    // a line rule.
    LineExchange(AnswerEnd end, OverLong over_long, std::string name, LogSink log, LengthRule own_rule = {});
    LineExchange(const LineExchange&) = delete;
    LineExchange& operator=(const LineExchange&) = delete;

    // The length of the first whole line at the start of `received` by a line rule, its end included
    // (a carriage return takes the line feed right after it along); 0 while it is incomplete.
    static std::size_t LineLength(std::string_view received, AnswerEnd end);
    // The same by this exchange's rule.
    std::size_t ResponseLength(std::string_view received) const;
    bool IsLineProtocol() const { return m_End != AnswerEnd::kOwnRule; }

    // Takes the next whole answer off what was received, without waiting. kTooLong when an answer
    // does not end within the exchange and the exchange fails on that (what was received is then
    // dropped), or for the channel's own rule.
    Taken TakeAnswer(std::string& answer);
    // Waits for the next whole answer (see Wait) and hands it out in `answer` (appended). Bytes that
    // came after it stay for the next call.
    Outcome GetResponse(TcpClient& client, std::string& answer, const Wait& wait);
    // Waits at most `limit` for bytes and appends them to what was received, up to the exchange.
    TcpClient::ReceiveResult ReceiveSome(TcpClient& client, Milliseconds limit);

    // Before a command: takes in whatever has arrived, without waiting. kBytes when something answers
    // no command of ours (it stays in Pending); kEnded when the connection has ended.
    Waiting TakeWaiting(TcpClient& client);
    // After an answer: true when nothing came after it. An answer that is followed by more than
    // the rest of its line end is out of step.
    bool IsInStep() const { return m_strPending.empty(); }

    // Before a connection closes: takes in what already arrived (at most kReadAheadLimit) and keeps
    // every whole answer, an unfinished last line as it stood, for TakeReadAhead.
    void KeepReadAhead(TcpClient& client);
    // The oldest answer kept from a closed connection; false when none is kept.
    bool TakeReadAhead(std::string& answer);
    bool HoldsReadAhead() const { return !m_ReadAhead.empty(); }

    // Bytes received after the last answer taken.
    const std::string& Pending() const { return m_strPending; }
    // Forgets what was received on the connection (not what was kept from closed ones): for peers
    // whose bytes must die with the connection.
    void Clear();

private:
    void Log(const std::string& text) const;
    // Drops a line feed that belongs to a line taken or skipped earlier, once the next byte is here.
    void DropDueLineFeed();
    void LogSkipped(const std::string& why);

    const AnswerEnd m_End;
    const OverLong m_OverLong;
    const std::string m_strName;
    const LogSink m_Log;
    const LengthRule m_OwnRule;

    std::string m_strPending;             // received after the last answer
    std::deque<std::string> m_ReadAhead;  // answers of closed connections, oldest first
    bool m_bSkipping = false;             // inside an over-long line, dropping it up to its end
    std::size_t m_nSkipped = 0;           // its bytes dropped so far
    std::string m_strSkippedStart;        // its first bytes, for the log
    bool m_bLineFeedDue = false;          // a line ended with a carriage return as the last byte
};

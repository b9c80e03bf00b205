/*
 * Frames a socket channel's incoming bytes into whole answers. ReceiveSome appends received bytes
 * to m_strPending. TakeAnswer cuts answers off the front by ResponseLength, which applies the line
 * rule or the channel's own rule, and it can stay in a skipping state across calls while dropping
 * an over-long line. GetResponse alternates TakeAnswer and ReceiveSome under a Wait, and
 * TakeWaiting checks for unasked bytes before a command. KeepReadAhead moves whole answers into
 * m_ReadAhead when a connection closes, and TakeReadAhead hands them out oldest first.
 * m_bLineFeedDue carries a trailing carriage return over to the next piece so that its line feed
 * is dropped when it arrives.
 */
#include "common/channel/line_exchange.h"

#include <utility>

namespace {

// Bytes of a skipped line shown in the log.
constexpr std::size_t kSkippedStartBytes = 40;

}  // namespace

LineExchange::LineExchange(AnswerEnd end, OverLong over_long, std::string name, LogSink log,
                           LengthRule own_rule)
    : m_End(end),
      m_OverLong(over_long),
      m_strName(std::move(name)),
      m_Log(std::move(log)),
      m_OwnRule(std::move(own_rule)) {}

void LineExchange::Log(const std::string& text) const {
    if (m_Log) {
        m_Log("\n " + m_strName + ": " + text);
    }
}

std::size_t LineExchange::LineLength(std::string_view received, AnswerEnd end) {
    std::string_view ends("\r\n", 2);
    // The byte 0x03 ends a line only under these two rules.
    if (end == AnswerEnd::kLineEndOrEtx || end == AnswerEnd::kLineEndEtxOr11EE) {
        ends = std::string_view("\r\n\x03", 3);
    }
    std::size_t length = 0;
    // For example, "OK\r\nX" has its end at index 2, giving length 3, and the following '\n' makes
    // it 4. A lone "OK\r" gives 3.
    const std::size_t line_end = received.find_first_of(ends);
    if (line_end != std::string_view::npos) {
        length = line_end + 1;
        if (received[line_end] == '\r' && length < received.size() && received[length] == '\n') {
            ++length;
        }
    }
    // The marker wins only when it ends before the line end. For "AB11EECD\r\n" the line length is
    // 10, while marker 2 + 4 = 6, so the answer is "AB11EE".
    if (end == AnswerEnd::kLineEndEtxOr11EE) {
        const std::size_t marker = received.find("11EE");
        if (marker != std::string_view::npos && (length == 0 || marker + 4 < length)) {
            length = marker + 4;
        }
    }
    return length;
}

std::size_t LineExchange::ResponseLength(std::string_view received) const {
    if (IsLineProtocol()) {
        return LineLength(received, m_End);
    }
    // Without an own rule the length stays 0, so an answer never completes.
    return m_OwnRule ? m_OwnRule(received) : 0;
}

// With nothing pending the flag stays set until the next byte arrives.
void LineExchange::DropDueLineFeed() {
    if (m_bLineFeedDue && !m_strPending.empty()) {
        if (m_strPending.front() == '\n') {
            m_strPending.erase(0, 1);
        }
        m_bLineFeedDue = false;
    }
}

void LineExchange::LogSkipped(const std::string& why) {
    Log("line of " + std::to_string(m_nSkipped) + " bytes skipped (" + why +
        "), it began: " + m_strSkippedStart);
    m_bSkipping = false;
    m_nSkipped = 0;
    m_strSkippedStart.clear();
}

LineExchange::Taken LineExchange::TakeAnswer(std::string& answer) {
    for (;;) {
        DropDueLineFeed();
        if (m_bSkipping) {
            // While skipping, all of Pending is searched, not just one exchange; with no end
            // found, everything is counted and dropped.
            const std::size_t length = ResponseLength(m_strPending);
            if (length == 0) {
                m_nSkipped += m_strPending.size();
                m_strPending.clear();
                return Taken::kNeedMore;
            }
            m_nSkipped += length;
            m_bLineFeedDue = m_strPending[length - 1] == '\r';  // its line feed may follow
            m_strPending.erase(0, length);
            LogSkipped("longer than " + std::to_string(kExchangeSize) + " bytes");
            continue;
        }
        // A line counts when its end lies within the exchange; the end decides, so a line feed after
        // a carriage return at the last place still belongs to it.
        const std::string_view head = std::string_view(m_strPending).substr(0, kExchangeSize);
        if (ResponseLength(head) != 0) {
            const std::size_t length = ResponseLength(m_strPending);
            answer.append(m_strPending, 0, length);
            m_strPending.erase(0, length);
            // A line feed is due only when the carriage return was the last byte received.
            // Otherwise LineLength already took the line feed, or the next byte is not one.
            m_bLineFeedDue = IsLineProtocol() && m_strPending.empty() && answer.back() == '\r';
            return Taken::kAnswer;
        }
        // No end yet and still room below the exchange size: more bytes may complete the answer.
        if (m_strPending.size() < kExchangeSize) {
            return Taken::kNeedMore;
        }
        // On the own rule or with kFail, everything pending is dropped.
        if (!IsLineProtocol() || m_OverLong == OverLong::kFail) {
            Log(std::to_string(m_strPending.size()) + " bytes without a complete answer");
            m_strPending.clear();
            return Taken::kTooLong;
        }
        // Too long to be one of ours: drop this line alone and read on, so the lines after it come.
        m_bSkipping = true;
        m_nSkipped = 0;
        // The loop then enters the skipping branch, which searches for this line's end.
        m_strSkippedStart = m_strPending.substr(0, kSkippedStartBytes);
    }
}

TcpClient::ReceiveResult LineExchange::ReceiveSome(TcpClient& client, Milliseconds limit) {
    if (!client.IsOpen()) {
        return TcpClient::ReceiveResult::kClosed;
    }
    // Room is never 0: with kExchangeSize bytes or more pending, one byte is still asked for.
    const std::size_t room = m_strPending.size() < kExchangeSize ? kExchangeSize - m_strPending.size() : 1;
    return client.Receive(m_strPending, room, limit);
}

LineExchange::Outcome LineExchange::GetResponse(TcpClient& client, std::string& answer, const Wait& wait) {
    for (;;) {
        switch (TakeAnswer(answer)) {
            case Taken::kAnswer:
                // If the line feed does not come within one step, the flag stays set, and a later
                // byte that is '\n' is dropped by DropDueLineFeed.
                if (wait.join_split_line_end && m_bLineFeedDue &&
                    ReceiveSome(client, wait.step) == TcpClient::ReceiveResult::kData &&
                    m_strPending.front() == '\n') {
                    m_strPending.erase(0, 1);
                    answer.push_back('\n');
                    m_bLineFeedDue = false;
                }
                DropDueLineFeed();
                return Outcome::kAnswer;
            case Taken::kTooLong:
                return Outcome::kTooLong;
            case Taken::kNeedMore:
                break;
        }
        const TcpClient::ReceiveResult result = ReceiveSome(client, wait.step);
        // Checked before the result, so a stop request wins over data, a timeout or a closing.
        if (wait.stopped && wait.stopped()) {
            return Outcome::kStopped;
        }
        switch (result) {
            case TcpClient::ReceiveResult::kData:
                break;
            case TcpClient::ReceiveResult::kTimeout:
                if (!wait.wait_on) {
                    return Outcome::kTimeout;
                }
                break;  // wait on, in steps, while the channel runs
            case TcpClient::ReceiveResult::kClosed:
                return Outcome::kClosed;
            case TcpClient::ReceiveResult::kFailed:
                return Outcome::kFailed;
        }
    }
}

// Receives repeatedly without waiting until nothing more is ready or the exchange is full. A
// closing or a failure gives kEnded even when bytes are pending.
LineExchange::Waiting LineExchange::TakeWaiting(TcpClient& client) {
    for (;;) {
        const TcpClient::ReceiveResult result = ReceiveSome(client, Milliseconds(0));
        // A late line feed of the previous answer must not count as bytes out of step.
        DropDueLineFeed();
        if (result == TcpClient::ReceiveResult::kTimeout || m_strPending.size() >= kExchangeSize) {
            // Enough to know whether the exchange is in step.
            return m_strPending.empty() ? Waiting::kNothing : Waiting::kBytes;
        }
        if (result != TcpClient::ReceiveResult::kData) {
            return Waiting::kEnded;
        }
    }
}

void LineExchange::KeepReadAhead(TcpClient& client) {
    // Bytes already here would die with the connection: take them in without waiting.
    std::size_t taken = 0;
    // Each receive may take up to kExchangeSize bytes, so `taken` can overshoot the limit by one
    // piece.
    while (client.IsOpen() && taken < kReadAheadLimit) {
        const std::size_t before = m_strPending.size();
        if (client.Receive(m_strPending, kExchangeSize, Milliseconds(0)) != TcpClient::ReceiveResult::kData) {
            break;
        }
        taken += m_strPending.size() - before;
    }
    if (taken >= kReadAheadLimit) {
        Log("closing with more than " + std::to_string(kReadAheadLimit) +
            " bytes received ahead; the rest is left unread");
    }
    std::string answer;
    // A kTooLong result here also ends the loop, and that result has already cleared Pending.
    while (TakeAnswer(answer) == Taken::kAnswer) {
        m_ReadAhead.push_back(std::move(answer));
        answer.clear();
    }
    // The partly skipped line is logged, and its bytes are dropped by the clear below.
    if (m_bSkipping) {
        LogSkipped("too long, and cut off by the closing");
    } else if (!m_strPending.empty()) {
        if (IsLineProtocol()) {
            // The peer will not send the rest on another connection: keep what came.
            Log("unfinished line of " + std::to_string(m_strPending.size()) + " bytes kept at the closing");
            m_ReadAhead.push_back(m_strPending);
        } else {
            Log(std::to_string(m_strPending.size()) +
                " bytes of an unfinished answer dropped at the closing");
        }
    }
    // Nothing from this connection may be taken as an answer on the next one.
    m_strPending.clear();
    m_bLineFeedDue = false;
}

bool LineExchange::TakeReadAhead(std::string& answer) {
    if (m_ReadAhead.empty()) {
        return false;
    }
    answer = std::move(m_ReadAhead.front());
    m_ReadAhead.pop_front();
    return true;
}

// Leaves m_ReadAhead untouched, so answers kept from closed connections survive.
void LineExchange::Clear() {
    m_strPending.clear();
    m_bSkipping = false;
    m_nSkipped = 0;
    m_strSkippedStart.clear();
    m_bLineFeedDue = false;
}

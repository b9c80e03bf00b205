// socket_message_poller.h: the base of the receivers that talk to their peer over one TCP
// connection: connecting to IpAddress:Port, sending a command and collecting one answer.
#pragma once
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "pollserver/pollers/message_poller.h"
#include "pollserver/pollers/tcp_socket.h"

class CDebugLog;

// Owned by the poll thread like every receiver; owns its connection and the bytes received but not
// yet handed out. Waits for answers in kReadyWait steps (through the timing profile) for as long as
// the poll server runs, and gives up within one step once g_bPolling is cleared.
class CSocketMessagePoller : public CMessagePoller {
public:
    // The longest answer (or command) exchanged.
    static constexpr std::size_t kExchangeSize = 1024;
    static constexpr Milliseconds kReadyWait{5000};
    // At most this many bytes already waiting on a connection are taken in when it is closed.
    static constexpr std::size_t kReadAheadLimit = 64 * kExchangeSize;

    // Where an answer ends. Each receiver names its protocol's rule; nothing else ends an answer.
    enum class AnswerEnd {
        kLineEnd,           // line protocols: a carriage return, a line feed or the pair
        kLineEndEtxOr11EE,  // protocols whose answers may also end at 0x03 or with "11EE"
        kReceiversOwnRule,  // the receiver overrides ResponseLength (binary protocols)
    };

    CSocketMessagePoller(CDebugLog* log, AnswerEnd answer_end);

    bool Connect() override;
    // Keeps every whole answer already received (see ReadAhead), then closes the connection.
    void Disconnect() override;

    // True when the first `count` bytes received so far hold one whole answer.
    bool IsResponseComplete(std::size_t count) const;

protected:
    // The length of the first whole answer at the start of `received`, 0 while it is incomplete,
    // by the receiver's AnswerEnd (a carriage return takes the line feed right after it along).
    virtual std::size_t ResponseLength(std::string_view received) const;

    // Receives the next whole answer into m_strResponse. Bytes that came after it stay for the next
    // call. An answer longer than kExchangeSize is skipped (logged) and the next one is read; only a
    // receiver with its own rule fails on one. False when the peer closed, the connection failed or
    // the poll server stopped.
    bool GetResponse();
    // Sends a command; false (logged) when it is longer than the exchange or the send failed.
    bool SendCommand(std::string_view command);
    void Log(const std::string& text) const;

    // Answers of connections since closed that were received but not yet taken, oldest first: what
    // the peer sent ahead of its turn stays with the receiver instead of dying with the connection.
    // An unfinished last line is kept as it stood. The receiver hands them out before reading on.
    std::deque<std::string> m_ReadAhead;
    std::string m_strResponse;  // the last answer, its line end included
    CTcpSocket m_Socket;
    CDebugLog* m_pLog;  // borrowed; may be null

private:
    enum class Taken { kAnswer, kNeedMore, kTooLong };

    bool IsLineProtocol() const { return m_AnswerEnd != AnswerEnd::kReceiversOwnRule; }
    // Takes the next whole answer off m_strPending, skipping over-long lines. kTooLong only for a
    // receiver with its own rule, whose m_strPending is then emptied.
    Taken TakeAnswer(std::string& answer);
    // After an answer that ended with a carriage return at the end of what was received: waits one
    // step for the line feed, so an answer is the same however the peer's bytes were split. True
    // when the line feed came; it is taken off m_strPending.
    bool TakeSplitLineFeed();
    void LogSkipped(const std::string& why);
    // Disconnect's first step: takes in what already arrived and moves every answer to m_ReadAhead.
    void KeepReadAhead();

    const AnswerEnd m_AnswerEnd;
    std::string m_strPending;       // received after the last answer
    bool m_bSkipping = false;       // inside an over-long line, dropping it up to its end
    std::size_t m_nSkipped = 0;     // its bytes dropped so far
    std::string m_strSkippedStart;  // its first bytes, for the log
    bool m_bDropLineFeed = false;   // a skipped line ended with a carriage return: its line feed may follow
};

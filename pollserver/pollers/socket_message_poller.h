// socket_message_poller.h: the base of the receivers that talk to their peer over one TCP
// connection: connecting to IpAddress:Port, sending a command and collecting one answer through the
// channel kit's line exchange (common/channel/line_exchange.h).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "common/channel/line_exchange.h"
#include "platform/clock.h"
#include "pollserver/pollers/message_poller.h"
#include "pollserver/pollers/tcp_socket.h"

class CDebugLog;

// Owned by the poll thread like every receiver; owns its connection and, through its exchange, the
// bytes received but not yet handed out. Waits for answers in kReadyWait steps (through the timing
// profile) for as long as the poll server runs, and gives up within one step once g_bPolling is
// cleared; the stop signal ends every wait of the connection at once.
class CSocketMessagePoller : public CMessagePoller {
public:
    // The longest answer (or command) exchanged.
    static constexpr std::size_t kExchangeSize = LineExchange::kExchangeSize;
    static constexpr Milliseconds kReadyWait{5000};
    // At most this many bytes already waiting on a connection are taken in when it is closed.
    static constexpr std::size_t kReadAheadLimit = LineExchange::kReadAheadLimit;

    // Where an answer ends. Each receiver names its protocol's rule; nothing else ends an answer.
    // kLineEnd: a carriage return, a line feed or the pair; kLineEndEtxOr11EE: also 0x03 or "11EE";
    // kReceiversOwnRule: the receiver overrides ResponseLength (binary protocols).
    enum class AnswerEnd { kLineEnd, kLineEndEtxOr11EE, kReceiversOwnRule };

    CSocketMessagePoller(CDebugLog* log, AnswerEnd answer_end);

    bool Connect() override;
    // Keeps every whole answer already received (see TakeReadAhead), then closes the connection.
    void Disconnect() override;
    // "<IpAddress>:<Port>".
    std::string DescribeEndpoint() const override;
    // Every wait of the connection (connect, send, receive) ends on the signal too.
    void SetStopSignal(const WakeEvent* stop) override;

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
    // The oldest answer of a connection since closed that was received but not yet taken: what the
    // peer sent ahead of its turn stays with the receiver instead of dying with the connection. An
    // unfinished last line is kept as it stood. The receiver hands them out before reading on.
    bool TakeReadAhead(std::string& answer) { return m_Exchange.TakeReadAhead(answer); }
    bool HoldsReadAhead() const { return m_Exchange.HoldsReadAhead(); }
    void Log(const std::string& text) const;

    std::string m_strResponse;  // the last answer, its line end included
    CTcpSocket m_Socket;
    CDebugLog* m_pLog;  // borrowed; may be null

private:
    const AnswerEnd m_AnswerEnd;
    LineExchange m_Exchange;
};

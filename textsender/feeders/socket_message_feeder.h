// socket_message_feeder.h: the base of the channels that talk to their peer over one TCP connection
// (simulator, SMPP): connecting, sending a command and collecting one answer through the channel
// kit's line exchange (common/channel/line_exchange.h).
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/channel/line_exchange.h"
#include "platform/clock.h"
#include "platform/tcp_client.h"
#include "textsender/feeders/message_feeder.h"

class CDebugLog;

// Owned by one sending thread like every channel; owns its connection and, through its exchange, the
// bytes received after the last answer. The peer's address comes from the settings (IpAddress,
// Port). Every wait is bounded: kConnectWait for the connection, kAnswerWait for each piece of an
// answer (both through the timing profile, the answer wait never below kShortestPeerAnswerWait), and
// ends early on the stop signal; only the wait for the answer to the command that hands a message over
// is given StopAnswerGraceTiming() after the stop (AnswerGrace), and no message command goes out once
// the stop is set (StopRequested). A connection whose exchange went wrong (no answer in time, closed,
// out of step, an answer longer than the exchange) is closed at once: whatever the peer sends on it
// later can never be taken for the answer to another command.
class CSocketMessageFeeder : public CMessageFeeder {
public:
    // Size of the exchange: the longest command and the longest answer the peers send.
    static constexpr std::size_t kExchangeSize = LineExchange::kExchangeSize;
    static constexpr Milliseconds kConnectWait{60000};
    static constexpr Milliseconds kAnswerWait{60000};

    // `answer_end` is the protocol's rule for where an answer ends; kOwnRule channels override
    // ResponseLength.
    CSocketMessageFeeder(CDebugLog* log, LineExchange::AnswerEnd answer_end);

    bool Connect() override;
    void Disconnect() override;
    void SetStopSignal(const WakeEvent* stop) override;
    // "<IpAddress>:<Port>".
    std::string DescribeEndpoint() const override;

    // True when the first `count` bytes received after the last answer hold a whole answer.
    bool IsResponseComplete(std::size_t count) const;

protected:
    // The length of the first whole answer at the start of `received`, 0 while it is incomplete. The
    // default is the line rule the channel was made with.
    virtual std::size_t ResponseLength(std::string_view received) const;

    // Sends one command; false (and logged) when it is longer than the exchange (ERROR_TEXTREFUSED)
    // or the send fails (the connection is closed: ERROR_CONNECTIONLOST or ERROR_STOPPED).
    // `limit`, when given, takes the place of kAnswerWait.
    bool SendCommand(std::string_view command, std::optional<Milliseconds> limit = std::nullopt);
    // Receives the next whole answer into m_strResponse (after what it holds when `append` is set);
    // bytes that came after it stay for the next call. False on a closed or failed connection, on
    // silence longer than kAnswerWait, or when kExchangeSize bytes hold no whole answer. The
    // connection is then closed (ERROR_CONNECTIONLOST or ERROR_STOPPED).
    // `limit`, when given, takes the place of kAnswerWait.
    bool GetResponse(bool append = false, std::optional<Milliseconds> limit = std::nullopt);
    // Before a command: takes in whatever has arrived without waiting, to be found in Waiting().
    // False when the connection has ended (it is then closed, with the error code set).
    bool TakeWaitingBytes();
    // What was received after the last answer and not yet taken.
    const std::string& Waiting() const { return m_Exchange.Pending(); }
    // True when nothing came after the last answer.
    bool IsInStep() const { return m_Exchange.IsInStep(); }
    // Closes the connection after an exchange went wrong and records why.
    void Abandon(const std::string& why);
    // True, with ERROR_STOPPED, once the stop signal is set: asked before each command of a message,
    // so nothing new goes out after a stop.
    bool StopRequested();

    // Made right after the command that hands a message over went out, and kept until its answer came
    // or the wait failed: meanwhile a stop ends the connection's waits only StopAnswerGraceTiming()
    // after they first saw it, so an answer that comes in time is taken and the message recorded as
    // sent. Lives on the sending thread's stack; borrows the channel.
    class AnswerGrace {
    public:
        explicit AnswerGrace(CSocketMessageFeeder& channel);
        ~AnswerGrace();
        AnswerGrace(const AnswerGrace&) = delete;
        AnswerGrace& operator=(const AnswerGrace&) = delete;

    private:
        CSocketMessageFeeder& m_Channel;
    };

    void Log(const std::string& text) const;

    std::string m_strResponse;  // the last answer, its line end included
    TcpClient m_Socket;
    CDebugLog* m_pLog;  // borrowed; may be null

private:
    LineExchange m_Exchange;
};

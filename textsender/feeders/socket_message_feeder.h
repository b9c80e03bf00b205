// socket_message_feeder.h: the base of the channels that talk to their peer over one TCP connection
// (simulator, SMPP): connecting, sending a command and collecting one answer.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/tcp_client.h"
#include "textsender/feeders/message_feeder.h"

class CDebugLog;

// Owned by one sending thread like every channel; owns its connection. The peer's address comes from
// the settings (IpAddress, Port). Every wait is bounded: kConnectWait for the connection, kAnswerWait
// for each piece of an answer (both through the timing profile), and ends early on the stop signal.
// A connection whose exchange went wrong (no answer in time, closed, out of step) is closed at once:
// whatever the peer sends on it later can never be taken for the answer to another command.
class CSocketMessageFeeder : public CMessageFeeder {
public:
    // Size of the exchange: the longest command and the longest answer the peers send.
    static constexpr std::size_t kExchangeSize = 1024;
    static constexpr Milliseconds kConnectWait{60000};
    static constexpr Milliseconds kAnswerWait{60000};

    explicit CSocketMessageFeeder(CDebugLog* log);

    bool Connect() override;
    void Disconnect() override;
    void SetStopSignal(const WakeEvent* stop) override;

    // True when the first `count` bytes of the answer hold a whole answer.
    virtual bool IsResponseComplete(std::size_t count) = 0;

protected:
    // Sends one command; false (and logged) when it is longer than the exchange (ERROR_TEXTREFUSED)
    // or the send fails (the connection is closed: ERROR_CONNECTIONLOST or ERROR_STOPPED).
    bool SendCommand(std::string_view command);
    // Receives one answer into m_strResponse (after what it holds when `append` is set): false on a
    // closed or failed connection, on silence longer than kAnswerWait, or when kExchangeSize bytes
    // hold no complete answer. The connection is then closed (ERROR_CONNECTIONLOST or ERROR_STOPPED).
    bool GetResponse(bool append = false);
    // Waits for the next piece of an answer and appends it to m_strResponse; false (connection closed)
    // as for GetResponse.
    bool ReceiveMore();
    // Appends to `bytes` whatever has arrived without waiting. False when the connection has ended
    // (it is then closed, with the error code set).
    bool TakeWaitingBytes(std::string& bytes);
    // Closes the connection after an exchange went wrong and records why.
    void Abandon(const std::string& why);
    void Log(const std::string& text) const;

    std::string m_strResponse;  // the last answer
    TcpClient m_Socket;
    CDebugLog* m_pLog;  // borrowed; may be null
};

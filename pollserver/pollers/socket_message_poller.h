// socket_message_poller.h: the base of the receivers that talk to their peer over one TCP
// connection: connecting to IpAddress:Port, sending a command and collecting one answer.
#pragma once
#include <cstddef>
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

    explicit CSocketMessagePoller(CDebugLog* log);

    bool Connect() override;
    void Disconnect() override;

    // True when the first `count` bytes received so far hold one whole answer.
    bool IsResponseComplete(std::size_t count) const;

protected:
    // The length of the first whole answer at the start of `received`, 0 while it is incomplete.
    // Base rule: up to the first carriage return, line feed or 0x03 (a carriage return takes the line
    // feed right after it along), or up to the end of the first "11EE", whichever ends first.
    virtual std::size_t ResponseLength(std::string_view received) const;

    // Receives the next whole answer into m_strResponse. Bytes that came after it stay for the next
    // call. False when the peer closed, the connection failed, the poll server stopped, or
    // kExchangeSize bytes hold no whole answer.
    bool GetResponse();
    // Sends a command; false (logged) when it is longer than the exchange or the send failed.
    bool SendCommand(std::string_view command);
    void Log(const std::string& text) const;

    std::string m_strResponse;   // the last answer, its line end included
    bool m_bLineAnswers = true;  // answers end at a line end (binary protocols clear it)
    CTcpSocket m_Socket;
    CDebugLog* m_pLog;  // borrowed; may be null

private:
    void CompleteLineEnd();

    std::string m_strPending;  // received after the last answer
};

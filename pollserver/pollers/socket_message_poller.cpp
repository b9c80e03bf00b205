/*
 * Connects a receiver to IpAddress:Port from the active receiver settings, sends its commands and
 * collects answers through a LineExchange. The exchange is built with two callbacks into this
 * object, one for logging and one for ResponseLength, so a receiver with its own rule frames
 * answers through its override. Disconnect moves the bytes already received into the exchange's
 * read-ahead before closing the socket. Connect calls Disconnect first, so reconnecting keeps
 * those bytes too. Failures are logged and give the poller a failure reason.
 */
#include "pollserver/pollers/socket_message_poller.h"

#include <algorithm>

#include "common/debug_log.h"
#include "platform/timing_profile.h"
#include "pollserver/polling_flag.h"
#include "pollserver/receiver_settings.h"

namespace {

LineExchange::AnswerEnd ExchangeRule(CSocketMessagePoller::AnswerEnd answer_end) {
    switch (answer_end) {
        case CSocketMessagePoller::AnswerEnd::kLineEnd:
            return LineExchange::AnswerEnd::kLineEnd;
        case CSocketMessagePoller::AnswerEnd::kLineEndEtxOr11EE:
            return LineExchange::AnswerEnd::kLineEndEtxOr11EE;
        case CSocketMessagePoller::AnswerEnd::kReceiversOwnRule:
            break;
    }
    // kReceiversOwnRule falls through to kOwnRule, under which the exchange asks the
    // ResponseLength callback where an answer ends.
    return LineExchange::AnswerEnd::kOwnRule;
}

}  // namespace

// The lambdas call ResponseLength virtually at the time the exchange uses them, so a derived
// receiver's override is the one that runs.
CSocketMessagePoller::CSocketMessagePoller(CDebugLog* log, AnswerEnd answer_end)
    : m_pLog(log),
      m_AnswerEnd(answer_end),
      m_Exchange(
          ExchangeRule(answer_end), LineExchange::OverLong::kSkipLine, "Receiver",
          [this](const std::string& text) { Log(text); },
          [this](std::string_view received) { return ResponseLength(received); }) {}

void CSocketMessagePoller::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

bool CSocketMessagePoller::Connect() {
    const ChannelSettings& settings = ActiveReceiverSettings();
    Disconnect();
    // Only the low 16 bits count as the port. For example, 65536 masks to 0 and is refused before
    // any socket is made.
    if ((settings.Port & 0xFFFFu) == 0) {
        Log("\n Receiver connection to " + settings.IpAddress + " failed: no usable port");
        SetFailureReason("no usable port in the settings");
        return false;
    }
    if (m_Socket.Create() && m_Socket.Connect(settings.IpAddress, settings.Port)) {
        return true;
    }
    Log("\n Receiver connection to " + settings.IpAddress + ":" + std::to_string(settings.Port & 0xFFFFu) +
        " failed: " + m_Socket.LastErrorText());
    SetFailureReason(m_Socket.Client().LastReason());
    m_Socket.Close();
    return false;
}

std::string CSocketMessagePoller::DescribeEndpoint() const {
    const ChannelSettings& settings = ActiveReceiverSettings();
    return settings.IpAddress + ":" + std::to_string(settings.Port & 0xFFFFu);
}

void CSocketMessagePoller::SetStopSignal(const WakeEvent* stop) {
    CMessagePoller::SetStopSignal(stop);
    m_Socket.Client().SetStopSignal(stop);
}

void CSocketMessagePoller::Disconnect() {
    // Bytes received but not yet taken live in the client and must be moved into the exchange
    // before Close discards them.
    m_Exchange.KeepReadAhead(m_Socket.Client());
    m_Socket.Close();
}

std::size_t CSocketMessagePoller::ResponseLength(std::string_view received) const {
    return LineExchange::LineLength(received, ExchangeRule(m_AnswerEnd));
}

bool CSocketMessagePoller::IsResponseComplete(std::size_t count) const {
    const std::string& pending = m_Exchange.Pending();
    // count is clamped to what is pending. A zero from ResponseLength means no whole answer is
    // there yet.
    return m_Exchange.ResponseLength(std::string_view(pending.data(), std::min(count, pending.size()))) != 0;
}

bool CSocketMessagePoller::GetResponse() {
    m_strResponse.clear();
    LineExchange::Wait wait;
    wait.step = Timing(kReadyWait);
    wait.stopped = [this] { return !g_bPolling.load() || StopSignalled(); };
    wait.wait_on = true;  // wait on, in steps, while the server runs
    wait.join_split_line_end = true;
    switch (m_Exchange.GetResponse(m_Socket.Client(), m_strResponse, wait)) {
        case LineExchange::Outcome::kAnswer:
            return true;
        case LineExchange::Outcome::kClosed:
        case LineExchange::Outcome::kFailed:
            Log("\n Receiver: connection ended: " + m_Socket.LastErrorText());
            SetFailureReason("the connection ended: " + m_Socket.Client().LastReason());
            return false;
        case LineExchange::Outcome::kTooLong:
        case LineExchange::Outcome::kTimeout:
        // A skipped over-long answer, a timeout or a stop returns false without setting a failure
        // reason, unlike a closed or failed connection.
        case LineExchange::Outcome::kStopped:
            break;
    }
    return false;
}

bool CSocketMessagePoller::SendCommand(std::string_view command) {
    // The test is >=, so a command of exactly kExchangeSize bytes is refused too.
    if (command.size() >= kExchangeSize) {
        Log("\n Receiver: command of " + std::to_string(command.size()) + " bytes refused (too long)");
        return false;
    }
    if (m_Socket.Send(command) < 0) {
        Log("\n Receiver: send failed: " + m_Socket.LastErrorText());
        SetFailureReason("the connection ended: " + m_Socket.Client().LastReason());
        return false;
    }
    return true;
}

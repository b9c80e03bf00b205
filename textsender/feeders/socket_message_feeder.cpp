/*
 * Drives one TCP connection to a peer. Connect checks the port from the active settings and opens
 * the socket, SendCommand writes a command whole, and GetResponse hands the waiting to the line
 * exchange, which keeps the bytes received past the last answer. The exchange calls back into Log
 * and ResponseLength, so a subclass's answer rule reaches it through the virtual call. A failed
 * send or wait goes through Abandon, which sets the error code and, through Disconnect, closes the
 * socket and clears both the exchange and m_strResponse. The socket shares the feeder's stop
 * signal, and AnswerGrace lets it delay honouring a stop while a message's answer is awaited.
 */
#include "textsender/feeders/socket_message_feeder.h"

#include <algorithm>

#include "common/debug_log.h"
#include "platform/timing_profile.h"
#include "platform/wake_event.h"

// The exchange fails over-long answers (kFail) and is given two lambdas capturing this. Both
// logging and the answer rule therefore come back through this object, so a subclass's
// ResponseLength override is the one the exchange uses.
CSocketMessageFeeder::CSocketMessageFeeder(CDebugLog* log, LineExchange::AnswerEnd answer_end)
    : m_pLog(log),
      m_Exchange(
          answer_end, LineExchange::OverLong::kFail, "Socket channel",
          [this](const std::string& text) { Log(text); },
          [this](std::string_view received) { return ResponseLength(received); }) {}

void CSocketMessageFeeder::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

// The socket gets the same signal as the base feeder, so a stop can end a wait that is already
// running on the connection.
void CSocketMessageFeeder::SetStopSignal(const WakeEvent* stop) {
    CMessageFeeder::SetStopSignal(stop);
    m_Socket.SetStopSignal(stop);
}

bool CSocketMessageFeeder::Connect() {
    const ChannelSettings& settings = ActiveFeederSettings();
    // The port is checked before the cast to uint16_t: 70000 would otherwise wrap to 4464, and 0
    // names no peer.
    if (settings.Port == 0 || settings.Port > 65535) {
        Log("\n Socket channel: no usable port in the settings");
        SetFailureReason("no usable port in the settings");
        return false;
    }
    // Leftovers of an earlier connection are dropped before the new one opens, so none can be read
    // as an answer on it.
    m_strResponse.clear();
    m_Exchange.Clear();
    if (!m_Socket.Connect(settings.IpAddress, static_cast<std::uint16_t>(settings.Port),
                          Timing(kConnectWait))) {
        Log("\n Socket channel: " + m_Socket.LastErrorText());
        SetFailureReason(m_Socket.LastReason());
        // Closing after a failed connect leaves the socket in the state that SendCommand and
        // TakeWaitingBytes test with IsOpen.
        m_Socket.Close();
        return false;
    }
    return true;
}

std::string CSocketMessageFeeder::DescribeEndpoint() const {
    const ChannelSettings& settings = ActiveFeederSettings();
    return settings.IpAddress + ":" + std::to_string(settings.Port);
}

void CSocketMessageFeeder::Disconnect() {
    m_Socket.Close();
    // What the peer sent on this connection answers nothing on the next one.
    m_Exchange.Clear();
    m_strResponse.clear();
}

// Returns 0, meaning no whole answer yet, unless the exchange reports a line protocol; a kOwnRule
// subclass overrides this to supply its own length.
std::size_t CSocketMessageFeeder::ResponseLength(std::string_view received) const {
    return m_Exchange.IsLineProtocol() ? m_Exchange.ResponseLength(received) : 0;
}

// Only the first count bytes of the pending data are tested, clamped to what has arrived: with 12
// bytes pending and count 20, all 12 are tried.
bool CSocketMessageFeeder::IsResponseComplete(std::size_t count) const {
    const std::string& received = m_Exchange.Pending();
    return ResponseLength(std::string_view(received.data(), std::min(count, received.size()))) != 0;
}

void CSocketMessageFeeder::Abandon(const std::string& why) {
    // Whether the socket saw the stop decides the code: a wait ended by the stop gives
    // ERROR_STOPPED, and anything else gives ERROR_CONNECTIONLOST.
    SetError(m_Socket.WasStopped() ? ERROR_STOPPED : ERROR_CONNECTIONLOST);
    Log("\n Socket channel: " + why + "; connection closed");
    Disconnect();
}

// Only reports and records the stop; the connection stays open.
bool CSocketMessageFeeder::StopRequested() {
    if (m_pStop == nullptr || !m_pStop->IsSet()) {
        return false;
    }
    SetError(ERROR_STOPPED);
    Log("\n Socket channel: stop requested; the message is not sent");
    return true;
}

CSocketMessageFeeder::AnswerGrace::AnswerGrace(CSocketMessageFeeder& channel) : m_Channel(channel) {
    m_Channel.m_Socket.SetStopGrace(StopAnswerGraceTiming());
}

// Setting the grace back to zero makes any later wait end as soon as it sees the stop, so the
// grace covers exactly the lifetime of this object.
CSocketMessageFeeder::AnswerGrace::~AnswerGrace() {
    m_Channel.m_Socket.SetStopGrace(Milliseconds(0));
}

bool CSocketMessageFeeder::SendCommand(std::string_view command, std::optional<Milliseconds> limit) {
    // A command of kExchangeSize bytes is itself refused, so the longest command is kExchangeSize
    // - 1 bytes, as the error text says.
    if (command.size() >= kExchangeSize) {
        SetError(ERROR_TEXTREFUSED,
                 "longer than the " + std::to_string(kExchangeSize - 1) + " bytes a command may have");
        Log("\n Socket channel: command of " + std::to_string(command.size()) + " bytes refused (too long)");
        return false;
    }
    if (!m_Socket.IsOpen()) {
        SetError(ERROR_CONNECTIONLOST);
        Log("\n Socket channel: not connected");
        return false;
    }
    // Without a limit, the send is bounded by the profile's answer wait. A failed send closes the
    // connection, as every broken exchange does.
    if (!m_Socket.SendAll(command, limit ? *limit : PeerAnswerTiming(kAnswerWait))) {
        Abandon(m_Socket.LastErrorText());
        return false;
    }
    return true;
}

bool CSocketMessageFeeder::GetResponse(bool append, std::optional<Milliseconds> limit) {
    // Clearing first makes m_strResponse hold only this answer, unless the caller asks to extend
    // the one already held.
    if (!append) {
        m_strResponse.clear();
    }
    LineExchange::Wait wait;
    wait.step =
        limit ? *limit : PeerAnswerTiming(kAnswerWait);  // the stop signal ends it through the connection
    // kTooLong gets its own reason; every other non-answer falls through to the shared Abandon
    // below, which quotes the socket's last error.
    switch (m_Exchange.GetResponse(m_Socket, m_strResponse, wait)) {
        case LineExchange::Outcome::kAnswer:
            return true;
        case LineExchange::Outcome::kTooLong:
            Abandon("answer longer than the exchange");
            return false;
        case LineExchange::Outcome::kTimeout:
        case LineExchange::Outcome::kClosed:
        case LineExchange::Outcome::kFailed:
        case LineExchange::Outcome::kStopped:
            break;
    }
    // A late answer must never be read as the answer to the next command.
    Abandon("no answer: " + m_Socket.LastErrorText());
    return false;
}

bool CSocketMessageFeeder::TakeWaitingBytes() {
    if (!m_Socket.IsOpen()) {
        SetError(ERROR_CONNECTIONLOST);
        return false;
    }
    // Only kEnded, meaning the connection has ended, counts as failure; any other result returns
    // true, with whatever arrived kept in the exchange.
    if (m_Exchange.TakeWaiting(m_Socket) == LineExchange::Waiting::kEnded) {
        Abandon(m_Socket.LastErrorText());
        return false;
    }
    return true;
}

/*
 * Receives messages over the line-based simulator protocol, on top of the socket receiver, which
 * is set to end each answer at a line end. Login sends the user id and then the password, and each
 * must be followed by an accepted status line from WaitForStatusLine. FetchMessage and
 * FetchHeldMessage both go through TakeMessage, which gives first the unconfirmed message, then
 * lines kept from an earlier connection, then new lines. Each message handed out stays in m_Held
 * until ConfirmMessage reports whether it was stored.
 */
#include "pollserver/pollers/simulator_message_poller.h"

#include "common/peer_quote.h"
#include "pollserver/polling_flag.h"
#include "pollserver/receiver_settings.h"

namespace {

// The most bytes of a refusing answer repeated in the failure reason.
constexpr std::size_t kQuotedAnswerBytes = 120;

}  // namespace

CSimulatorMessagePoller::CSimulatorMessagePoller(CDebugLog* log)
    : CSocketMessagePoller(log, AnswerEnd::kLineEnd) {}

bool CSimulatorMessagePoller::Connect() {
    const bool connected = CSocketMessagePoller::Connect();
    Log(connected ? "\n CSimulatorMessagePoller::Connect() Return TRUE"
                  : "\n CSimulatorMessagePoller::Connect() Return FALSE");
    return connected;
}

bool CSimulatorMessagePoller::WaitForStatusLine() {
    // Lines that do not start with '+' or '-' are skipped. An empty answer also loops, because
    // m_strResponse[0] of an empty string is its terminating null.
    do {
        if (!GetResponse()) {
            return false;
        }
    } while (m_strResponse[0] != '+' && m_strResponse[0] != '-');
    if (m_strResponse.find("+OK") == std::string::npos) {
        // Only the first line of the refusal goes into the reason, capped at kQuotedAnswerBytes.
        SetFailureReason(
            "the peer answered " +
            QuotePeer(m_strResponse.substr(0, m_strResponse.find_first_of("\r\n")), kQuotedAnswerBytes));
        return false;
    }
    return true;
}

bool CSimulatorMessagePoller::Login() {
    const ChannelSettings& settings = ActiveReceiverSettings();
    Log("\n *********** Login With SMSC ************* ");
    if (!SendCommand("USER " + settings.UserId + "\r\n")) {
        Log("\n ************* Login With SMSC Returns False************* ");
        return false;
    }
    if (!WaitForStatusLine()) {
        return false;
    }
    if (!SendCommand("PASS " + settings.Password + "\r\n")) {
        Log("\n ************* Login With SMSC Returns False************* ");
        return false;
    }
    return WaitForStatusLine();
}

bool CSimulatorMessagePoller::FetchMessage(std::string& mobile, std::string& message,
                                           std::string& /*reserved*/, int /*reserved_number*/) {
    // While the server is stopped nothing is handed out here, not even the held message.
    // FetchHeldMessage covers that case without reading the socket.
    if (!g_bPolling.load()) {
        return false;
    }
    return TakeMessage(mobile, message, true);
}

bool CSimulatorMessagePoller::FetchHeldMessage(std::string& mobile, std::string& message) {
    return TakeMessage(mobile, message, false);
}

bool CSimulatorMessagePoller::TakeMessage(std::string& mobile, std::string& message, bool read_on) {
    if (m_Held.OfferAgain(mobile, message)) {
        return true;
    }
    std::size_t colon = std::string::npos;
    while (colon == std::string::npos) {
        // Lines read ahead on an earlier connection come before anything new.
        if (!TakeReadAhead(m_strResponse) && (!read_on || !GetResponse())) {
            return false;
        }
        colon = m_strResponse.find(':');
        if (colon == std::string::npos) {
            // Skipped, not the end of the fetch: ending it would drop the lines received after it.
            Log("\n Received line without a number skipped: " + std::to_string(m_strResponse.size()) +
                " bytes");
        }
    }
    // Split at the first colon: "4711:time: 12:30\r\n" gives the number "4711" and the text "time:
    // 12:30\r\n". A line starting with ':' gives an empty number.
    mobile = m_strResponse.substr(0, colon);
    message = m_strResponse.substr(colon + 1);
    m_Held.Hold(mobile, message);
    return true;
}

void CSimulatorMessagePoller::ConfirmMessage(bool stored) {
    m_Held.Confirm(stored);
}

bool CSimulatorMessagePoller::Logout() {
    // Nothing is sent, so logging out always succeeds.
    return true;
}

bool CSimulatorMessagePoller::FetchDeliveryStatus(PollerDeliveryStatus& /*status*/) {
    return false;
}

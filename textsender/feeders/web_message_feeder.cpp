/*
 * Keeps a fresh web session per message and turns a failed request into an endpoint and a reason
 * for the sending thread's report. Connect and Disconnect create and drop the session. NoteFailure
 * consults the session's unreached reason only while a session exists, and ForgetFailure clears
 * what it kept.
 */
#include "textsender/feeders/web_message_feeder.h"

#include "common/debug_log.h"
#include "common/peer_quote.h"
#include "platform/format.h"
#include "platform/http_client.h"

CWebMessageFeeder::CWebMessageFeeder(CDebugLog* log) : m_pLog(log) {}

CWebMessageFeeder::~CWebMessageFeeder() = default;

bool CWebMessageFeeder::Connect() {
    // Resetting first destroys the old session, with its cookies, before the new one is made.
    m_pSession.reset();
    m_pSession = std::make_unique<CWebSession>(m_pLog, m_pStop);
    return m_pSession != nullptr;
}

void CWebMessageFeeder::Disconnect() {
    m_pSession.reset();
    Log("\n Closing connection");
}

std::string CWebMessageFeeder::DescribeEndpoint() const {
    return m_strEndpoint.empty() ? CMessageFeeder::DescribeEndpoint() : m_strEndpoint;
}

void CWebMessageFeeder::NoteFailure(const std::string& url, int result, const std::string& reply) {
    const CWebSession::Address address = CWebSession::SplitUrl(url);
    // A usable URL gives "host:port", e.g. "sms.local:8080"; otherwise the address is taken as the
    // HTTP client writes it, and becomes "(no address)" if that is empty.
    m_strEndpoint = address.Usable ? address.Host + ":" + std::to_string(address.Port)
                                   : HttpClient::AddressAsWritten(url);
    if (m_strEndpoint.empty()) {
        m_strEndpoint = "(no address)";
    }
    std::string reason;
    // Reasons are tried in order: the session's unreached reason wins over any result code, then
    // the two portal notices, then an HTTP status from 100 to 599 (503 gives "HTTP status 503"),
    // then an unusable address, then a timeout, and lastly the quoted reply.
    if (m_pSession && !m_pSession->UnreachedReason().empty()) {
        reason = m_pSession->UnreachedReason();
    } else if (result == CWebSession::kLoginFailed) {
        reason = CWebSession::kLoginFailedNotice;
    } else if (result == CWebSession::kUnknownUser) {
        reason = CWebSession::kUnknownUserNotice;
    } else if (result >= 100 && result <= 599) {
        reason = Format("HTTP status %d", result);
    } else if (!address.Usable) {
        reason = "the address cannot be used: " + address.Problem;
    } else if (result == CWebSession::kTimedOut) {
        reason = "no answer in time";
    } else {
        reason = reply.empty() ? "no answer" : QuotePeer(reply);
    }
    SetFailureReason(reason);
}

void CWebMessageFeeder::ForgetFailure() {
    m_strEndpoint.clear();
    SetFailureReason("");
}

std::string CWebMessageFeeder::HTMLEncode(const std::string& text) {
    return PercentEncode(text);
}

bool CWebMessageFeeder::CheckNumber(const std::string& number) {
    if (HasOnlyNumberCharacters(number)) {
        return true;
    }
    SetError(ERROR_TEXTREFUSED, "the number holds more than digits and a leading \"+\"");
    Log("\n Number refused: it holds more than digits and a leading \"+\"");
    return false;
}

void CWebMessageFeeder::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

/*
 * Implements the send machinery shared by the HTTP gateway channels. A send calls StartMessage,
 * builds its query with HTMLEncode, ApplyNumberRule and TrimText, and sends it through
 * SendSingleRequest or PrimaryRequest, possibly followed by SendShortAlternative. Each request
 * goes through MakeRequest, which sorts the outcome into answered, send failed, unreached or
 * stopped, and records unreached gateways and owed notices in the per-message state. EndMessage
 * reads that state to decide between an outage, a failed send and a success.
 */
#include "textsender/feeders/http_gateway_feeder.h"

#include <new>

#include "common/debug_log.h"
#include "common/error_message.h"
#include "common/html_text.h"
#include "common/peer_quote.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "platform/format.h"
#include "platform/ole_date_time.h"

namespace {

namespace RL = RegistryLayout;

constexpr const char* kUserAgent = "WinHTTP Example/1.0";
// The title of the page a gateway host shows when it cannot reach its server.
constexpr const char* kNotFoundTitle = "<title>Cannot find server</title>";

// The six blanks of the C locale, checked without any locale. A byte above 127 such as 0xE9 is
// never blank, so it stays in the text.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

// Escaping keeps a reply such as "<b>No & credit</b>" from becoming markup in the notification; it
// turns into "&lt;b&gt;No &amp; credit&lt;/b&gt;".
std::string HttpNoticeText(const std::string& text) {
    return HtmlEscape(text);
}

HttpGatewayFeeder::HttpGatewayFeeder(CDebugLog* log) : m_pLog(log) {
    // Sent as the User-Agent header of every request, the alternative ones included; the tests
    // expect exactly this string.
    m_Client.SetUserAgent(kUserAgent);
}

// Each message is a self-contained GET, so there is nothing to open ahead of it.
bool HttpGatewayFeeder::Connect() {
    return true;
}

void HttpGatewayFeeder::Disconnect() {
    Log("\n Closing connection");
    m_Client.CloseConnection();
}

bool HttpGatewayFeeder::Login() {
    return true;
}

bool HttpGatewayFeeder::Logout() {
    return true;
}

// The client gets the same signal so a Get in progress can end on the stop instead of running to
// its time limits.
void HttpGatewayFeeder::SetStopSignal(const WakeEvent* stop) {
    CMessageFeeder::SetStopSignal(stop);
    m_Client.SetStopSignal(stop);
}

std::string HttpGatewayFeeder::DescribeEndpoint() const {
    // Read after "Could not connect to SMSC at ", with the last reason after it:
    // "<first> (<why>) nor at <second>".
    std::string text;
    // For [{"a:80","refused"},{"b:81","timeout"}] this gives "a:80 (refused) nor at b:81". The
    // last reason is left to GetFailureReason, which NoteUnreached set to it.
    for (std::size_t i = 0; i < m_Unreached.size(); ++i) {
        if (i > 0) {
            text += " (" + m_Unreached[i - 1].Reason + ") nor at ";
        }
        text += m_Unreached[i].Endpoint;
    }
    return text;
}

// Clears everything left by the previous message, so stale unreached gateways or owed notices
// cannot turn this one into an outage or a notification.
void HttpGatewayFeeder::StartMessage() {
    SetError(ERROR_NONE);
    SetFailureReason("");
    m_Unreached.clear();
    m_OwedNotices.clear();
    m_bGatewayReached = false;
}

bool HttpGatewayFeeder::EndMessage(bool sent) {
    std::vector<std::string> owed;
    // The swap empties the owed list on every path, so no notice carries over to the next message,
    // even where the early returns below write none.
    owed.swap(m_OwedNotices);
    // With no gateway unreached, the error code and any notifications are already what the
    // requests left.
    if (m_Unreached.empty()) {
        return sent;
    }
    if (!sent && GetErrorCode() == ERROR_STOPPED) {
        return false;  // the file goes back into the spool: nothing failed
    }
    // Every request failed to connect or had an unusable address, so the message never left. Code
    // 15 is set whatever the last request left.
    if (!sent && !m_bGatewayReached) {
        // No gateway ever saw the message: it waits in the spool, and the thread tells the outage.
        SetError(ERROR_HTTPSENDGETREQFAILED);
        return false;
    }
    // Another gateway answered: the one that could not be reached is a failed send, as always.
    for (const std::string& number : owed) {
        WriteNotification("<br>Reason: HTTP Connection Failed", number);
    }
    // Example: primary refused, alternative out of reach. The code is 15 and the gateway was
    // reached, so it becomes 14, a failed send rather than an outage.
    if (GetErrorCode() == ERROR_HTTPSENDGETREQFAILED) {
        SetError(ERROR_HTTPCONNECTFAILED);
    }
    // Cleared so DescribeEndpoint returns "" and no failure reason remains, as for a message that
    // reached a gateway.
    m_Unreached.clear();
    SetFailureReason("");
    return sent;
}

void HttpGatewayFeeder::NoteUnreached(const std::string& endpoint, const std::string& reason,
                                      const std::string* notice_number) {
    // Recorded before the duplicate check, so two requests to the same unreached host each owe a
    // notice, though the host is listed once.
    if (notice_number != nullptr) {
        m_OwedNotices.push_back(*notice_number);
    }
    // The counter page lives on the primary gateway's host: a gateway is named once.
    for (const Unreached& known : m_Unreached) {
        if (known.Endpoint == endpoint) {
            return;
        }
    }
    m_Unreached.push_back({endpoint, reason});
    // The reason of the last gateway added stands; it is the one DescribeEndpoint leaves out of
    // its text.
    SetFailureReason(reason);
}

bool HttpGatewayFeeder::FetchMessage() {
    Log("can't fetch message from specified web");
    return false;
}

std::string HttpGatewayFeeder::HTMLEncode(std::string_view text) const {
    // On an allocation failure the value becomes an empty parameter, and the exception does not
    // leave the send.
    try {
        return PercentEncode(text);
    } catch (const std::bad_alloc&) {
        Log("Exception in HTMLEncode()");
        return "";
    }
}

std::string HttpGatewayFeeder::ApplyNumberRule(NumberRule rule, const std::string& number) {
    switch (rule) {
        case NumberRule::kA:
            // "9876543210" becomes "919876543210". "449876543210" (12 characters) and "987654321"
            // (9) are unchanged.
            return number.size() == 10 ? "91" + number : number;
        case NumberRule::kB:
            // "00449876543210" (14 characters) keeps substr(4), which is "9876543210".
            return number.size() <= 10 ? number : number.substr(number.size() - 10);
        case NumberRule::kC:
            // Falls through to the return below, so the number is used as given.
            break;
    }
    return number;
}

std::string HttpGatewayFeeder::TrimText(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    // Both loops stop when first meets last, so all-blank text gives "" and empty text stays "".
    while (first < last && IsBlank(text[first])) {
        ++first;
    }
    while (last > first && IsBlank(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

std::string HttpGatewayFeeder::MaskParameter(const std::string& url, std::string_view name) {
    // A URL without "?" has no query, so there is nothing to mask.
    const std::size_t query = url.find('?');
    if (query == std::string::npos) {
        return url;
    }
    std::string masked = url;
    std::size_t start = query + 1;
    // "<=" lets a parameter that ends at the string's end be checked. After it, start becomes
    // size()+1 and the loop ends.
    while (start <= masked.size()) {
        std::size_t end = masked.find('&', start);
        if (end == std::string::npos) {
            end = masked.size();
        }
        const std::string_view part(masked.data() + start, end - start);
        // The whole key before "=" must equal `name`. In "xpw=1&pw=2" with name "pw", "xpw" fails
        // the prefix test and only "pw=2" is masked. The size test requires room for the "=".
        if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=') {
            const std::size_t value = start + name.size() + 1;
            // The replacement changes the string's length, so `end` is moved to just after "****"
            // and the scan resumes at the right "&".
            masked.replace(value, end - value, "****");
            end = value + 4;
        }
        start = end + 1;
    }
    return masked;
}

std::string HttpGatewayFeeder::UpperCase(std::string_view text) {
    // Only ASCII letters change, so bytes above 127 and the locale never affect LogRefusal's
    // comparison.
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

void HttpGatewayFeeder::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

const ChannelSettings& HttpGatewayFeeder::Settings() const {
    return ActiveFeederSettings();
}

std::string HttpGatewayFeeder::ReadFeederValue(const char* protocol, const char* name) {
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    std::string value;
    // If either key fails to open, `value` stays "". An empty address later shows up in
    // MakeRequest as "(no address)".
    if (key.OpenKey(std::string(RL::kRoot) + "\\" + RL::Feeders::kKey) && key.OpenSubKey(protocol)) {
        value = key.QueryStringValue(name);
        key.CloseSubKey();
    }
    key.CloseKey();
    return value;
}

bool HttpGatewayFeeder::CheckNumber(const std::string& number) {
    // The number is refused before any query is built, so for example "123&to=999" never costs a
    // request, on any channel.
    if (HasOnlyNumberCharacters(number)) {
        return true;
    }
    SetError(ERROR_TEXTREFUSED, "the number holds characters other than digits");
    return false;
}

HttpGatewayFeeder::RequestResult HttpGatewayFeeder::MakeRequest(const std::string& url,
                                                                const std::string& notice_number,
                                                                const RequestLines& lines) {
    RequestResult result;
    // An address that cannot be parsed, or an empty one, is caught here before any connection is
    // tried.
    const int url_error = m_Client.CheckRequestUrl(url);
    if (url_error != 0) {
        Log(Format("Error %u in WinHttpCrackUrl.\n", static_cast<unsigned>(url_error)));
        Log(Format(lines.NoRequest, static_cast<unsigned>(url_error)));
        // No request can leave for such an address: like a gateway out of reach, it is an outage that
        // lasts until the address is put right, told with the address as written and why. Should
        // another gateway answer, this one is passed over without a notification, as it always was.
        const std::string address = HttpClient::AddressAsWritten(url);
        SetError(ERROR_HTTPSENDGETREQFAILED);
        NoteUnreached(address.empty() ? "(no address)" : address,
                      address.empty() ? "no address is set"
                                      : "the address cannot be used: " + HttpClient::UrlProblem(url_error),
                      nullptr);
        result.Result = RequestResult::kUnreached;
        return result;
    }
    const HttpReply reply = m_Client.Get(url);
    switch (reply.outcome) {
        case HttpReply::Outcome::kAnswered:
            // A non-2xx answer still counts as reached; whether it is a success is left to
            // Accepted.
            m_bGatewayReached = true;
            result.Result = RequestResult::kAnswered;
            result.Reply = reply.strBody;
            result.SuccessStatus = reply.IsSuccessStatus();
            return result;
        case HttpReply::Outcome::kStopped:
            result.Result = RequestResult::kStopped;
            return result;
        case HttpReply::Outcome::kFailed:
        // A failure and a timeout are told apart below only by whether the request was sent and
        // whether a connection was made.
        case HttpReply::Outcome::kTimedOut:
            break;
    }
    // Only a connection never made counts as unreached (code 15). Its notice is owed until
    // EndMessage knows whether another gateway answered.
    if (!reply.bSent && reply.bNotConnected) {
        Log(Format(lines.SendFailed, static_cast<unsigned>(reply.nError)));
        Log(reply.strError);
        SetError(ERROR_HTTPSENDGETREQFAILED);
        const std::string endpoint = HttpClient::Endpoint(url);
        NoteUnreached(endpoint.empty() ? "(no host)" : endpoint, reply.NotConnectedReason(), &notice_number);
        result.Result = RequestResult::kUnreached;
        return result;
    }
    // A connection was made, so from here a failure is a failed send, never an outage.
    m_bGatewayReached = true;
    if (!reply.bSent) {
        Log(Format(lines.SendFailed, static_cast<unsigned>(reply.nError)));
        Log(reply.strError);
        SetError(ERROR_HTTPCONNECTFAILED);
        // Unlike the unreached case, the notification is written at once.
        WriteNotification("<br>Reason: HTTP Connection Failed", notice_number);
        result.Result = RequestResult::kSendFailed;
        return result;
    }
    // Sent, but no usable answer: go on as with an empty reply.
    Log(Format(lines.ReceiveFailed, static_cast<unsigned>(reply.nError)));
    Log(reply.strError);
    // Reply stays "" and SuccessStatus false, so Accepted fails and the caller reports "HTTP
    // Request Failed". A stalled gateway ends this way.
    result.Result = RequestResult::kAnswered;
    return result;
}

bool HttpGatewayFeeder::Accepted(const RequestResult& result, const char* success_word) {
    // For the word "SUCCESS": "xxSUCCESSxx" with 200 passes, "success" with 200 fails on the
    // case-sensitive find, and "SUCCESS" with 404 fails on status.
    return result.Result == RequestResult::kAnswered && result.SuccessStatus &&
           (success_word == nullptr || result.Reply.find(success_word) != std::string::npos);
}

void HttpGatewayFeeder::LogRefusal(const std::string& reply) {
    SetError(ERROR_HTTPCONNECTFAILED);
    const std::string upper = UpperCase(reply);
    // Both sides are upper-cased, so "<TITLE>Cannot find server</TITLE>" matches whatever its
    // case.
    if (upper.find(UpperCase(kNotFoundTitle)) != std::string::npos) {
        Log("*** HTTP Connect Error: Cannot find server");
    } else {
        Log("Error occured while processing the Get request of SendMessage()");
        // QuotePeer bounds what a reply of any size puts into the log.
        Log(QuotePeer(upper));
    }
}

void HttpGatewayFeeder::ReportRefusal(const std::string& reply, const std::string& notice_number) {
    LogRefusal(reply);
    WriteNotification(
        reply.empty() ? "<br>Reason: HTTP Request Failed" : "<br>Reason: " + HttpNoticeText(QuotePeer(reply)),
        notice_number);
}

void HttpGatewayFeeder::WriteNotification(const std::string& reason, const std::string& number) {
    CErrorMessage notice(m_pLog);
    // If the file cannot be created, the notification is dropped and the send's result is left as
    // it is.
    if (!notice.CreateMessageFile(AppSettings().m_strErrorSpoolDir)) {
        return;
    }
    const OleDateTime now = OleDateTime::Now();
    notice.SetNotifyType(0);
    notice.SetErrorCode(CErrorMessage::kHTTPSendFailed);
    notice.SetErrorSeverity(0);
    notice.SetNotifyAddress(AppSettings().m_strAdministrator);
    notice.SetTime(now);
    // `reason` is already HTML; only the number is escaped here.
    notice.SetExtraInfo("Time: " + now.DefaultText() + reason +
                        "<br>Destination Phone: " + HttpNoticeText(number));
    notice.WriteContent();
}

bool HttpGatewayFeeder::SendSingleRequest(const std::string& url, const char* success_word,
                                          const std::string& notice_number) {
    bool sent = false;
    const RequestResult result = MakeRequest(url, notice_number);
    // Codes 14 and 15 were already set inside MakeRequest, so only a stop needs one here.
    if (result.Result == RequestResult::kStopped) {
        SetError(ERROR_STOPPED);
    } else if (result.Result == RequestResult::kAnswered) {
        if (Accepted(result, success_word)) {
            Log("Suceessfully Processed the Get request of SendMessage()");
            sent = true;
        } else {
            ReportRefusal(result.Reply, notice_number);
        }
    }
    Log("Leaving Send Message");
    return sent;
}

bool HttpGatewayFeeder::SendShortAlternative(const char* entry_line, const std::string& alternative_url,
                                             const std::string& page, const std::string& number,
                                             const std::string& text) {
    // Drops the code the primary request left, so the alternative's own outcome alone sets it.
    SetError(ERROR_NONE);
    Log(entry_line);
    const std::string destination = ApplyNumberRule(NumberRule::kB, number);
    const ChannelSettings& settings = Settings();
    // A "/" is put between the address and the page, unlike HTTP9's primary query.
    const std::string url = Format("%s/%s?usr=%s&pwd=%s&ph=%s&text=%s", alternative_url.c_str(), page.c_str(),
                                   HTMLEncode(settings.UserId).c_str(), HTMLEncode(settings.Password).c_str(),
                                   HTMLEncode(destination).c_str(), HTMLEncode(TrimText(text)).c_str());
    // With a null success word any 2xx answer is accepted. The notification names the cut number.
    return SendSingleRequest(url, nullptr, destination);
}

bool HttpGatewayFeeder::PrimaryRequest(const std::string& url, const char* success_word,
                                       const std::string& notice_number, const RequestLines& lines,
                                       bool& fall_back) {
    // Cleared first so a stop or a success never leaves a stale fall-back from the caller.
    fall_back = false;
    const RequestResult result = MakeRequest(url, notice_number, lines);
    switch (result.Result) {
        case RequestResult::kStopped:
            SetError(ERROR_STOPPED);
            return false;
        case RequestResult::kAnswered:
            if (Accepted(result, success_word)) {
                Log("Suceessfully Processed the Get request of SendMessage()");
                return true;
            }
            // A refusal here sets no code and writes no notification; the alternative's outcome
            // stands alone.
            break;
        case RequestResult::kSendFailed:
        case RequestResult::kUnreached:
            break;
    }
    // Reached on a refusal, a failed send and an unreached gateway alike.
    fall_back = true;
    return false;
}

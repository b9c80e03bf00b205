/*
 * Wraps a cookie-keeping HTTP client for one web session and maps each request to an integer
 * result. Status 200 gives kAnswered with the body, another status from 100 to 599 gives that
 * number, and otherwise a named code such as kNoRequest, kTimedOut, kNoStatus or kStopped is
 * returned. Every request first passes through SplitUrl, which checks the host, port and object
 * characters and refuses a bad URL before anything is sent. HttpFormRequest adds two more results
 * by searching a 200 body for the portal's login-failure and unknown-user texts. Why a server
 * could not be reached is kept in m_strUnreached, cleared at the start of each Post.
 */
#include "textsender/feeders/web_session.h"

#include <strings.h>

#include <algorithm>

#include "common/debug_log.h"
#include "platform/format.h"
#include "platform/http_client.h"

namespace {

// Allows letters, digits, ".", "-" and "_" only; anything else in the host, such as "@" or a
// blank, makes SplitUrl refuse the URL.
bool IsHostCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// A request line carries the object name as it stands: no blank, control byte or fragment mark may
// split or cut it.
bool IsObjectCharacter(char c) {
    // Bytes are compared unsigned, so bytes above 127 pass, while 0x00 to 0x20 and 0x7F fail.
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7F && c != '#';
}

}  // namespace

struct CWebSession::Client {
    HttpClient http{HttpClient::kKeepCookies};
};

CWebSession::CWebSession(CDebugLog* log, const WakeEvent* stop)
    : m_pClient(std::make_unique<Client>()), m_pLog(log) {
    m_pClient->http.SetStopSignal(stop);
}

CWebSession::~CWebSession() = default;

CWebSession::Address CWebSession::SplitUrl(const std::string& url) {
    Address address;
    std::string rest = url;
    if (rest.find("http") != std::string::npos) {
        rest.erase(0, std::min<std::size_t>(7, rest.size()));
    }
    // Everything before the first "/" is the server; what follows that slash is the object, which
    // is empty when there is no slash.
    const std::size_t slash = rest.find('/');
    address.Server = rest.substr(0, slash);
    address.Object = slash == std::string::npos ? "" : rest.substr(slash + 1);
    address.Host = address.Server;
    const std::size_t colon = address.Server.find(':');
    bool port_ok = true;
    if (colon != std::string::npos) {
        address.Host = address.Server.substr(0, colon);
        const std::string digits = address.Server.substr(colon + 1);
        // Allowing at most five digits keeps stoi from overflowing; the range check then refuses
        // values such as 0 or 99999.
        port_ok = !digits.empty() && digits.size() <= 5 &&
                  std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        address.Port = port_ok ? std::stoi(digits) : 0;
        port_ok = port_ok && address.Port >= 1 && address.Port <= 65535;
    }
    // Only the first problem found is kept, and Usable is true exactly when there is none.
    if (address.Host.empty()) {
        // "https://" loses one character more than "http://" has, and leaves no server before its "/".
        address.Problem = ::strncasecmp(url.c_str(), "https://", 8) == 0
                              ? "a web session speaks plain HTTP only, not \"https://\""
                              : "it names no host";
    } else if (!port_ok) {
        address.Problem = "its port is not a number from 1 to 65535";
    } else if (!std::all_of(address.Host.begin(), address.Host.end(), IsHostCharacter)) {
        address.Problem = "its host name holds more than letters, digits, \".\", \"-\" and \"_\"";
    } else if (!std::all_of(address.Object.begin(), address.Object.end(), IsObjectCharacter)) {
        address.Problem = "it holds a blank, a control character or a \"#\"";
    }
    address.Usable = address.Problem.empty();
    return address;
}

// Maps the client's progress codes to text: 40 and 70 give an empty text, and an unlisted code
// such as 99 gives "Unknown status: 99".
std::string CWebSession::StatusText(int status) {
    switch (status) {
        case 10:
            return "Resolving name %s";
        case 11:
            return "Name resolved %s";
        case 20:
            return "Connecting to socket address";
        case 21:
            return "Connected to socket address";
        case 30:
            return "Sending request";
        case 31:
            return "Request sent";
        case 40:
        case 70:
            return "";
        case 41:
            return "Response received";
        case 50:
            return "Closing the connection to the server";
        case 51:
            return "Connection to the server closed";
        case 60:
            return "Handle created";
        case 100:
            return "Request complete";
        case 110:
            return "Being redirected";
        default:
            return Format("Unknown status: %d", status);
    }
}

// Unsent requests, timeouts and replies without a valid status count as transport failures; HTTP
// statuses and the two portal results do not.
bool CWebSession::IsTransportFailure(int result) {
    return result == kNoRequest || result == kNoStatus || result == kTimedOut;
}

int CWebSession::HttpRequest(const std::string& url, std::string& reply) {
    return Post(url, nullptr, reply);
}

int CWebSession::HttpFormRequest(const std::string& url, const std::string& form, std::string& reply) {
    const int result = Post(url, &form, reply);
    // Only a 200 body is searched for the portal texts; other results come back unchanged.
    if (result != kAnswered) {
        return result;
    }
    // Not told here: the portal says it at every try, and the operator hears it once per episode.
    if (reply.find(kLoginFailedText) != std::string::npos) {
        Log(std::string("\n ") + kLoginFailedNotice);
        return kLoginFailed;
    }
    if (reply.find(kUnknownUserText) != std::string::npos) {
        Log(std::string("\n ") + kUnknownUserNotice);
        return kUnknownUser;
    }
    return kAnswered;
}

int CWebSession::Post(const std::string& url, const std::string* form, std::string& reply) {
    m_strUnreached.clear();
    const Address address = SplitUrl(url);
    if (!address.Usable) {
        // Nothing can leave: told as a server out of reach, with the reason.
        m_strUnreached = "the address cannot be used: " + address.Problem;
        Log("\n Web session: " + m_strUnreached);
        return kNoRequest;
    }
    // The object name follows the one "/" that ended the server name.
    const std::string target = "http://" + address.Host + ":" + std::to_string(address.Port) +
                               (address.Object.empty() || address.Object[0] != '/' ? "/" : "") +
                               address.Object;
    const HttpReply answer =
        form != nullptr ? m_pClient->http.PostForm(target, *form) : m_pClient->http.Post(target);
    switch (answer.outcome) {
        case HttpReply::Outcome::kStopped:
            return kStopped;
        case HttpReply::Outcome::kTimedOut:
        case HttpReply::Outcome::kFailed:
            // The error text is cut to kMaxErrorText characters before it is logged and returned
            // in reply. A failure to connect also records why in m_strUnreached, which the feeder
            // reports as the reason.
            reply = answer.strError.substr(0, kMaxErrorText);
            Log("\n Web session: " + reply);
            if (answer.bNotConnected) {
                m_strUnreached = answer.NotConnectedReason().substr(0, kMaxErrorText);
            }
            return answer.outcome == HttpReply::Outcome::kTimedOut ? kTimedOut : kNoRequest;
        case HttpReply::Outcome::kAnswered:
            break;
    }
    if (answer.nStatus == 200) {
        reply = answer.strBody;
        return kAnswered;
    }
    // A non-200 answer whose status lies outside 100 to 599 becomes kNoStatus; any other status,
    // such as 404, is returned as the number itself.
    if (answer.nStatus < 100 || answer.nStatus > 599) {
        return kNoStatus;
    }
    return static_cast<int>(answer.nStatus);
}

void CWebSession::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

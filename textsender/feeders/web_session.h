// web_session.h: the web session of the web channels (GLOBALSMS, BSNLWEB): one HTTP client whose
// cookies last from one request to the next, posting either a query (HttpRequest) or a filled-in
// form (HttpFormRequest) to an address given as one text.
//
// The address is split the old way: when it holds "http" anywhere its first seven characters go
// (as many as "http://" has); the server is the text before the first "/" and the object name the
// text after it. A port in the server ("host:8080") is honoured. Plain HTTP only.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

class CDebugLog;
class WakeEvent;

// Owned by one web channel, made anew for each message; every call comes from the channel's sending
// thread. Owns its HTTP client and the cookies it collected. Not copyable.
class CWebSession {
public:
    // Results of HttpRequest and HttpFormRequest besides an HTTP status number (100 to 599).
    static constexpr int kAnswered = 1;       // status 200; the reply holds the body
    static constexpr int kNoRequest = -20;    // no connection or request could be made, or not sent
    static constexpr int kNoStatus = -21;     // the server's answer had no readable status
    static constexpr int kLoginFailed = -23;  // a form reply that says "Login failed"
    static constexpr int kUnknownUser = -24;  // a form reply that says "id does not exists"
    static constexpr int kStopped = -25;      // the stop signal cut a wait short
    static constexpr int kTimedOut = -26;     // the server did not answer in time
    // The portal's words in a form reply, tested in this order.
    static constexpr const char* kLoginFailedText = "Login failed";
    static constexpr const char* kUnknownUserText = "id does not exists";
    // What the operator is told about them (as the reason of the channel's failure: the sending thread
    // tells it once, not at every try).
    static constexpr const char* kLoginFailedNotice = "BSNL login failed";
    static constexpr const char* kUnknownUserNotice = "BSNL UserId Does not exist";
    // The longest error text kept in the reply.
    static constexpr std::size_t kMaxErrorText = 1022;

    struct Address {
        std::string Server;  // as split, "host" or "host:port"
        std::string Host;
        int Port = 80;
        std::string Object;   // without the "/" that ended the server; may be empty
        bool Usable = false;  // a host, a port from 1 to 65535, nothing a request line cannot carry
        std::string Problem;  // why it is not usable, for an operator ("it names no host"); "" if it is
    };

    // `log` and `stop` are borrowed and may be null; both outlive the session.
    CWebSession(CDebugLog* log, const WakeEvent* stop);
    ~CWebSession();
    CWebSession(const CWebSession&) = delete;
    CWebSession& operator=(const CWebSession&) = delete;

    // Posts `url` with no body. kAnswered with the body in `reply` on status 200; another status as
    // its number (reply untouched); otherwise one of the results above, with the client's words in
    // `reply` when it failed on the way.
    int HttpRequest(const std::string& url, std::string& reply);
    // Posts `form` (already percent-encoded) as an application/x-www-form-urlencoded body. As
    // HttpRequest; a 200 reply that holds kLoginFailedText or kUnknownUserText gives kLoginFailed or
    // kUnknownUser (logged; the channel's caller tells the operator).
    int HttpFormRequest(const std::string& url, const std::string& form, std::string& reply);

    // Why nothing of the last request left: no server could be reached ("Connection refused (111)"),
    // or its address cannot be used ("the address cannot be used: it names no host"). "" when it
    // reached a server.
    const std::string& UnreachedReason() const { return m_strUnreached; }

    static Address SplitUrl(const std::string& url);
    // The words of a client status number ("" for 40 and 70, "Unknown status: %d" for others).
    static std::string StatusText(int status);
    // True for the results that mean the server could not be reached or did not answer in time.
    static bool IsTransportFailure(int result);

private:
    int Post(const std::string& url, const std::string* form, std::string& reply);
    void Log(const std::string& text) const;

    struct Client;
    std::unique_ptr<Client> m_pClient;
    CDebugLog* m_pLog;  // borrowed; may be null
    std::string m_strUnreached;
};

// http_client.h: plain HTTP requests (GET, POST with no body, form POST) over libcurl, each wait
// bounded and cut short by a stop signal. The HTTP gateway channels and the web-portal channels build
// on it.
//
//   HttpClient client;                       // or HttpClient client(HttpClient::kKeepCookies);
//   client.SetStopSignal(&m_StopEvent);
//   HttpReply reply = client.Get("http://127.0.0.1:8080/send?to=" + PercentEncode(number));
//   if (reply.Answered() && reply.IsSuccessStatus()) { ... reply.strBody ... }
//
// What it does:
//  - The URL is used as given: scheme, host, an optional ":port" and the path with its query. Values
//    placed in a query or a form must be encoded by the caller (PercentEncode below).
//  - Connect limit Timing(kConnectLimit) (60 s); once connected, a transfer that moves less than one
//    byte a second over Timing(kLowSpeedLimit) (30 s) ends as timed out. Both follow the timing
//    profile, so tests shorten them with ScopedTimingScale (down to kShortestLimit). A set stop signal ends
//    any wait within kStopSlice, except that a request that went out whole is given
//    StopAnswerGraceTiming() after the stop for its answer (it ends kStopped, bSent, when none came); no
//    request, a redirect's included, goes out once the stop is set.
//  - The proxy comes from the standard environment variables (http_proxy, no_proxy, ...), as curl
//    reads them; tests against loopback clear http_proxy or set no_proxy.
//  - Redirects are followed, up to kMaxRedirects and only to "http://" or "https://" URLs; more, or
//    one elsewhere, fails the request. After a 301, 302 or 303 a POST goes on as a GET, as browsers
//    do; the reply is the last answer's. A reply body beyond kMaxReplyBytes ends the transfer as
//    failed, so a hostile peer cannot fill memory.
//  - One connection is kept alive between requests (one request per message still). Before a request
//    the kept connection is checked: one idle for longer than kKeepAliveIdle (by ActiveClock()), or
//    on which anything came since its last answer (the peer's close, a reset), is closed and a new one
//    opened. A request that went out on a kept connection and got no answer is never sent again (the
//    peer may have acted on it): it fails as sent without an answer. Only when what the system did
//    with the request's own bytes shows that the peer cannot have read it (none of them left this
//    host, or the peer's system never acknowledged any of them and reset the connection after its
//    close: the close came before the request) is it sent once more, on a new connection: a gateway
//    closing an idle connection just as a request goes out does not lose that request. A reset that
//    our own close drew (over HTTPS it writes a close_notify) never makes a request the gateway read
//    go again.
//  - No request or reply is logged here (queries carry passwords); the caller logs its own step.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

class WakeEvent;

// Result of one request. Only Answered() replies carry a status and a body.
struct HttpReply {
    enum class Outcome {
        kAnswered,  // a complete HTTP answer arrived (any status)
        kFailed,    // the request could not be made or sent, or the answer broke off
        kTimedOut,  // the connect or the low-speed limit ran out
        kStopped,   // the stop signal was set
    };
    Outcome outcome = Outcome::kFailed;
    long nStatus = 0;      // HTTP status when answered
    std::string strBody;   // the reply body, bytes as received
    int nError = 0;        // curl's error number (CURLcode) when not answered, else 0
    std::string strError;  // words for the failure, "" when answered
    // The request went out whole: a failure after it is a missing or broken answer, not a failed send.
    bool bSent = false;
    // No connection to the peer was ever made (its name not found, the connection refused, the connect
    // limit ran out), so no byte of the request left: the peer cannot have acted on it.
    bool bNotConnected = false;
    int nOsError = 0;  // the system's error number of a failed connect, 0 when it gave none

    bool Answered() const { return outcome == Outcome::kAnswered; }
    bool IsSuccessStatus() const { return Answered() && nStatus >= 200 && nStatus <= 299; }
    // Why no connection was made, for an operator: "Connection refused (111)" when the system said
    // why, else the client's words.
    std::string NotConnectedReason() const;
};

// Owned by one thread at a time (a channel object and its sending thread). The object keeps one curl
// handle and its kept-alive connection for its life; with kKeepCookies, cookies set by one answer also
// go back with the next requests (a web session). Not copyable.
class HttpClient {
public:
    enum CookiePolicy { kNoCookies, kKeepCookies };

    static constexpr Milliseconds kConnectLimit{60000};
    static constexpr Milliseconds kLowSpeedLimit{30000};
    static constexpr Milliseconds kStopSlice{100};
    // However far a test shortens the timing profile, the network's own latency does not shrink with
    // it, least of all on a loaded machine: neither limit goes below this.
    static constexpr Milliseconds kShortestLimit{2000};
    static constexpr std::size_t kMaxReplyBytes = 8u * 1024u * 1024u;
    static constexpr int kMaxRedirects = 5;
    // A kept connection idle for longer than this is closed rather than reused. Servers close idle
    // connections after their own time-out (often 5 s, some 1 or 2 s); a request written just as the
    // peer closes is lost to both ends unless the system shows the peer never read it, so the client
    // leaves well before. Not part of the timing profile: it is the peer's limit, not one of ours.
    static constexpr Milliseconds kKeepAliveIdle{500};

    explicit HttpClient(CookiePolicy cookies = kNoCookies);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The signal that cuts every wait short (borrowed; must outlive its use here); null for none.
    void SetStopSignal(const WakeEvent* stop) { m_pStop = stop; }
    // The "User-Agent" header; empty (the default) sends none.
    void SetUserAgent(std::string agent) { m_strUserAgent = std::move(agent); }
    // For tests: called on the calling thread just before each request goes out, after the kept
    // connection passed its check (a test closes the peer's end there, to race the request exactly).
    void SetBeforeSendHook(std::function<void()> hook);
    // For tests: the certificates (a PEM file) that every client made from now on trusts instead of
    // the system's, so that a loopback HTTPS peer with a throwaway certificate can be reached; ""
    // puts the system's back.
    static void TrustCertificatesForTests(std::string pem_file);

    // 0 when `url` is an absolute "http://" or "https://" URL with a host (and an optional port);
    // else curl's URL error number (CURLUcode). Checks the form only; nothing is resolved or sent.
    static int CheckUrl(const std::string& url);
    // As CheckUrl, for the requests of this client: a URL whose part up to the query is that of the
    // last URL that passed, and whose query holds only plain URL bytes, passes without being parsed
    // again (a gateway's requests differ only in their query).
    int CheckRequestUrl(const std::string& url);
    // "host:port" of an "http://" or "https://" URL, the scheme's port when it names none; "" when the
    // URL has no host.
    static std::string Endpoint(const std::string& url);
    // Why a URL with that CheckUrl number cannot be used, for an operator ("it names no host"); ""
    // for 0.
    static std::string UrlProblem(int url_error);
    // The address of `url` as written, for an operator: its scheme, if any, and what comes before the
    // path ("127.0.0.1:8080", "ftp://gateway"), without query, path or a name and password before the
    // host; "" when nothing is left.
    static std::string AddressAsWritten(const std::string& url);

    // GET `url`.
    HttpReply Get(const std::string& url);
    // POST `url` with an empty body and no Content-Type: the data travel in the query.
    HttpReply Post(const std::string& url);
    // POST `url` with `form` as body and "Content-Type: application/x-www-form-urlencoded".
    HttpReply PostForm(const std::string& url, std::string_view form);
    // Closes the kept connection, if any (cookies stay); the next request opens a new one.
    void CloseConnection();

    // What the transfer callbacks of the handle see, for the request under way (opaque here; defined
    // with the callbacks in http_transfer.h).
    struct Transfer;

private:
    enum class Method { kGet, kPost, kPostForm };
    HttpReply Perform(Method method, const std::string& url, std::string_view body);
    // One attempt of a request on the kept connection or a new one.
    HttpReply Attempt(Method method, const std::string& url, std::string_view body);
    // Closes the kept connection when it may not carry the next request: idle too long, or something
    // came on it since its last answer.
    void DropUnfitConnection();
    // Waits at most `slice` (less when curl's timer runs out first) on the sockets curl named, then
    // lets curl act on what came: a CURLMcode.
    int WaitAndAct(void* multi, Milliseconds slice, int& running);
    // The curl handle with every option that does not change from one request to the next; null when
    // curl could not make one.
    void* Handle();

    const CookiePolicy m_eCookies;
    void* m_pHandle = nullptr;           // CURL*, owned; made by the first request
    void* m_pMulti = nullptr;            // CURLM*, owned; holds the kept connection
    void* m_pGetHeaders = nullptr;       // curl_slist*, owned: the header lines of a GET
    void* m_pPostHeaders = nullptr;      // curl_slist*, owned: of a POST without a body
    void* m_pFormHeaders = nullptr;      // curl_slist*, owned: of a form POST
    const WakeEvent* m_pStop = nullptr;  // borrowed
    std::string m_strUserAgent;
    std::string m_strHandleAgent;    // the agent the handle was given
    std::string m_strCheckedPrefix;  // the part up to the query of the last URL that passed
    std::unique_ptr<Transfer> m_pTransfer;
    std::optional<TimePoint> m_LastUse;  // when the kept connection last carried a request
};

// Percent-encoding of a query or form value, byte by byte: "A"-"Z", "a"-"z" and "0"-"9" are copied,
// every other byte (the space and bytes above 127 included) becomes "%" and two upper-case hex
// digits. Safe from any thread.
std::string PercentEncode(std::string_view bytes);

// http_peer.h: the loopback counterpart of the HTTP gateway and web-portal channels, for tests,
// benchmarks and the demo.
//
// A small HTTP/1.1 server on 127.0.0.1 that records every request exactly as it arrived (method,
// target, raw query, headers in order, body) and answers from scripts given per path: a status and a
// body, Set-Cookie lines, an answer that comes late, a connection closed without an answer, an answer
// that never comes (a stalled gateway) or one that stops half way through its body. A handler per path
// can compute the answer from the request, which is how a test plays a web portal (a login form that
// sets a cookie, then a compose form that must carry it). It serves HTTPS as well, with a throwaway
// certificate (HttpPeerOptions::tls).
//
// Query and form values decode back to their original bytes: "%XX" becomes the byte, everything else
// is taken as it stands ("+" stays "+", since the channels never write a space as "+").
//
// The peer keeps real time on purpose: tests may shorten the timing profile of the code they test,
// and the other end of the wire must not move with it.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/loopback_server/loopback_server.h"

namespace test_peers {
class TlsIdentity;
}

using HttpParameters = std::vector<std::pair<std::string, std::string>>;

// "%XX" to the byte; any other byte unchanged. A "%" not followed by two hex digits stays as it is
// and clears *ok.
std::string HttpPeerDecode(std::string_view raw, bool* ok = nullptr);
// "a=1&b=x%20y" to {{"a","1"},{"b","x y"}}, names and values decoded, in order; "" gives none. A part
// without "=" is a name with an empty value.
HttpParameters HttpPeerDecodeParameters(std::string_view raw);

// One request as the peer received it.
struct HttpPeerRequest {
    int connection = 0;      // connection number, from 1, in order of acceptance
    std::string method;      // "GET", "POST", ...
    std::string target;      // the request target as sent: path, then "?" and the query if any
    std::string path;        // the target before the first "?"
    std::string raw_query;   // the target after the first "?", undecoded; "" when none
    std::string version;     // "HTTP/1.1"
    HttpParameters headers;  // names and values as sent, in order (values without surrounding blanks)
    std::string body;

    // The first header of that name (without regard to case); "" when none.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
    // The decoded value of the first query (or form-body) parameter of that name; "" when none.
    std::string Query(std::string_view name) const;
    bool HasQuery(std::string_view name) const;
    std::string Form(std::string_view name) const;
    bool HasForm(std::string_view name) const;
    // The value of a cookie the request carries in its "Cookie" header; "" when none.
    std::string Cookie(std::string_view name) const;
};

// How the peer answers one request.
struct HttpPeerReply {
    enum Kind {
        kAnswer,     // the status, headers and body below
        kClose,      // the connection is closed at once, without an answer (reset with `reset`)
        kStall,      // no answer at all; the connection stays open until the client goes or
                     // ReleaseStalled()/Stop()
        kStallBody,  // the status line, the headers (with the full Content-Length) and the first half
                     // of the body, then nothing more, as kStall
    };
    Kind kind = kAnswer;
    int status = 200;
    std::string reason;  // "" gives the usual phrase for the status
    std::string body;
    std::vector<std::string> set_cookies;  // each sent as a "Set-Cookie:" line
    HttpParameters headers;                // further header lines
    std::chrono::milliseconds delay{0};    // real time before the answer starts
    bool close_after = false;              // close the connection once answered
    bool reset = false;                    // kClose: reset the connection (RST) instead of closing it
    // The answer's bytes go out in this many segments of about equal size, 20 ms apart (an answer
    // that arrives in pieces).
    std::size_t segments = 1;

    static HttpPeerReply Ok(std::string body);
    static HttpPeerReply WithStatus(int status, std::string body);
    static HttpPeerReply Close();
    static HttpPeerReply Stall();
};

using HttpPeerHandler = std::function<HttpPeerReply(const HttpPeerRequest&)>;

struct HttpPeerOptions {
    std::uint16_t port = 0;  // 0: any free port (read it back with Port())
    // HTTPS instead of HTTP, with a throwaway self-signed certificate for 127.0.0.1 that a client
    // trusts through CertificateFile(). Every connection ends without a TLS close_notify, as one of a
    // gateway that crashed or was cut off.
    bool tls = false;
    // Called with one line of activity (connections, requests, answers). May be empty.
    std::function<void(const std::string&)> on_log;
};

// Owned by a test, a benchmark or a demo program. Owns, through its base, the listening socket, one
// thread that accepts connections and one thread per connection. Every public call is safe from any
// thread. Not copyable.
//
// From the base: Start (listens on 127.0.0.1; false, with the reason in `error`, when it cannot),
// Stop (closes every connection and the listener and joins all threads; safe to call twice), Port,
// ConnectionCount, OpenConnections and WaitForOpenConnections.
class HttpPeer : public test_peers::LoopbackServer {
public:
    // Limits on what one request may bring; beyond them the peer answers 400 and closes.
    static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
    static constexpr std::size_t kMaxBodyBytes = 8 * 1024 * 1024;

    explicit HttpPeer(HttpPeerOptions options = {});
    ~HttpPeer() override;  // stops

    // As the base's; with `tls`, also false when the certificate could not be made.
    bool Start(std::string* error = nullptr);
    // "http://127.0.0.1:<port>", or "https://..." with `tls`.
    std::string BaseUrl() const;
    // With `tls`: the PEM file of the peer's certificate, for the client to trust; else "".
    std::string CertificateFile() const;

    // Answers, chosen in this order for each request: the first queued script for its path (or for
    // every path, ""); else the handler for its path, else the handler for "" (every path); else the
    // default reply (at first 404 "Not Found"). `count` copies are queued; a count below 0 applies to every
    // such request from now on.
    void Script(const std::string& path, const HttpPeerReply& reply, int count = 1);
    void SetHandler(const std::string& path, HttpPeerHandler handler);
    void SetDefaultReply(const HttpPeerReply& reply);
    void ClearScripts();  // scripts and handlers; the default reply stays
    // Ends every stall of a request received before this call: those connections are closed.
    void ReleaseStalled();
    // Closes every connection that waits for its next request, as a server's keep-alive time-out does
    // (with `reset`, as a server that resets such connections: RST instead of FIN), and returns once
    // they are closed: true, or false when that took longer than a few seconds.
    bool CloseIdleConnections(bool reset = false);

    // Records, in order of arrival. A request is recorded before it is answered.
    std::vector<HttpPeerRequest> Requests() const;
    std::size_t RequestCount() const;
    // Waits at most `limit` of real time; true once the count was reached.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const;

private:
    struct Connection;
    struct ScriptEntry {
        std::string path;
        HttpPeerReply reply;
        bool repeats = false;
    };

    std::unique_ptr<test_peers::LoopbackConnection> NewConnection(int id, int fd) override;
    void Serve(Connection& connection);
    HttpPeerReply ChooseReply(const HttpPeerRequest& request);
    // Keeps the request and returns the record (it stays in place) and the release generation in
    // force, so a release that comes after it ends a stall.
    const HttpPeerRequest& Record(HttpPeerRequest request, unsigned* release_generation);
    // Waits until the fd is readable (true), the stop fires, a release after `release_generation`
    // (when given) comes or `limit` runs out (false).
    bool WaitReadable(int fd, std::chrono::milliseconds limit, const unsigned* release_generation) const;
    // Between requests: waits until the next one begins, the client goes or the stop comes (kRequest:
    // the socket is readable; kEnd), or a CloseIdleConnections after `idle_generation` ends the
    // connection (kIdleClose, with `reset` saying how it wants it closed).
    enum class Between { kRequest, kIdleClose, kEnd };
    Between WaitForNextRequest(int fd, unsigned idle_generation, bool* reset);
    bool SendAll(int fd, std::string_view bytes) const;
    bool SendAnswer(int fd, const std::string& bytes, std::size_t segments) const;

    unsigned m_nReleaseGeneration = 0;                  // guarded by m_Lock
    std::deque<ScriptEntry> m_Scripts;                  // guarded by m_Lock
    std::map<std::string, HttpPeerHandler> m_Handlers;  // guarded by m_Lock
    HttpPeerReply m_DefaultReply;                       // guarded by m_Lock
    std::deque<HttpPeerRequest> m_Requests;             // guarded by m_Lock; records never move
    mutable std::multiset<std::size_t> m_RequestWaits;  // counts being waited for; guarded by m_Lock
    const bool m_bLogging;                              // read-only
    std::unique_ptr<test_peers::TlsIdentity> m_pTls;    // with `tls`; read-only once started
    std::string m_strTlsError;                          // why it could not be made; read-only
    // Of CloseIdleConnections, all guarded by m_Lock: how often it was called and how the last call
    // wants connections closed, the connections now waiting for their next request, and those it
    // closed so far.
    unsigned m_nIdleCloseGeneration = 0;
    bool m_bIdleCloseResets = false;
    int m_nIdle = 0;
    int m_nIdleClosed = 0;
};

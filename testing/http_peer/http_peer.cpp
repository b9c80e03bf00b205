/*
 * Runs a loopback HTTP/1.1 server for tests that records every request and answers it from queued
 * scripts, path handlers or a default reply. Each accepted socket becomes a Connection whose Run
 * calls Serve, which reads pipelined requests from a buffer, records them, picks a reply and sends
 * it, optionally late, in pieces, half-sent, stalled or dropped. Over HTTPS a relay thread carries
 * the TLS stream between the TCP socket and a socket pair, so Serve only ever sees plain bytes.
 * Scripts, handlers, records, idle counts and the release and idle-close generations are shared
 * under m_Lock, and waiters are woken through m_Changed. A TLS identity that could not be made is
 * reported by Start, so Start must succeed before the peer serves.
 */
#include "testing/http_peer/http_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "testing/http_peer/http_peer_text.h"
#include "testing/http_peer/tls_relay.h"

namespace {

using http_peer_text::EqualNoCase;
using http_peer_text::Trim;

using SteadyClock = std::chrono::steady_clock;

// How often a stalled connection looks whether it was released.
constexpr std::chrono::milliseconds kStallSlice{20};
// Many sending threads connect at once: a short backlog would cost them SYN retries.
constexpr int kListenBacklog = 512;

// Used only when the reply gives no reason of its own; an unlisted code gets "Status".
const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// The status line and the headers, then `body` (a prefix of the reply's body, or all of it).
std::string ReplyBytes(const HttpPeerReply& reply, bool close, std::string_view body) {
    std::string bytes;
    bytes.reserve(128 + body.size());
    bytes.append("HTTP/1.1 ").append(std::to_string(reply.status)).append(" ");
    bytes.append(reply.reason.empty() ? std::string_view(ReasonPhrase(reply.status)) : reply.reason);
    bytes.append("\r\nContent-Type: text/html\r\nContent-Length: ");
    // Content-Length is always the full body size, even when `body` is only a prefix, so after a
    // half-sent body the client keeps waiting for the rest.
    bytes.append(std::to_string(reply.body.size())).append("\r\n");
    for (const std::string& cookie : reply.set_cookies) {
        bytes.append("Set-Cookie: ").append(cookie).append("\r\n");
    }
    for (const auto& [name, value] : reply.headers) {
        bytes.append(name).append(": ").append(value).append("\r\n");
    }
    if (close) {
        bytes.append("Connection: close\r\n");
    }
    bytes.append("\r\n").append(body);
    return bytes;
}

// Only the head is sent, and it still announces the reply body's length. It is used for the error
// replies, whose bodies are empty.
std::string ReplyHead(const HttpPeerReply& reply, bool close) {
    return ReplyBytes(reply, close, {});
}

}  // namespace

struct HttpPeer::Connection final : test_peers::LoopbackConnection {
    // Over HTTPS `socket` is the request loop's end of a pair whose other end the TLS relay uses.
    Connection(HttpPeer& owner, int number, int socket, int tls_socket = -1, int relay_end = -1)
        : peer(owner), id(number), fd(socket), tlsSocket(tls_socket), relayEnd(relay_end) {}
    // The relay starts before Serve so that decrypted bytes reach `fd`. It reads resetOnClose by
    // reference, so it sees the value Serve sets before closing.
    void Run() override {
        if (tlsSocket >= 0) {
            relay = std::thread(test_peers::RelayTls, peer.m_pTls->ServerContext(), tlsSocket, relayEnd,
                                peer.StopFd(), std::cref(resetOnClose));
        }
        peer.Serve(*this);
    }
    bool IsFinished() const override { return finished; }
    // After the request loop closed its end: the relay closes the TCP connection, then ends.
    void EndRelay() {
        // Joined only after Serve has closed its end, which lets the relay see the close and end.
        if (relay.joinable()) {
            relay.join();
        }
    }

    HttpPeer& peer;
    const int id;
    const int fd;         // closed by Serve
    const int tlsSocket;  // owned by the relay
    const int relayEnd;   // owned by the relay
    // Set by Serve before EndRelay and read by the relay to decide between a reset and a normal
    // close.
    std::atomic<bool> resetOnClose{false};
    std::thread relay;
    // Set as Serve's last step, after the sockets are closed and the relay is joined.
    std::atomic<bool> finished{false};
};

// A failed TLS identity is only noted here. Start reports it, so construction itself never fails.
HttpPeer::HttpPeer(HttpPeerOptions options)
    : LoopbackServer(options.port, kListenBacklog, options.on_log), m_bLogging(options.on_log != nullptr) {
    m_DefaultReply = HttpPeerReply::WithStatus(404, "<html><head><title>Not Found</title></head></html>");
    if (options.tls) {
        m_pTls = test_peers::TlsIdentity::Make(&m_strTlsError);
        if (m_pTls == nullptr && m_strTlsError.empty()) {
            m_strTlsError = "no certificate";
        }
    }
}

HttpPeer::~HttpPeer() {
    Stop();
}

bool HttpPeer::Start(std::string* error) {
    if (!m_strTlsError.empty()) {
        if (error != nullptr) {
            *error = m_strTlsError;
        }
        return false;
    }
    return LoopbackServer::Start(error);
}

std::unique_ptr<test_peers::LoopbackConnection> HttpPeer::NewConnection(int id, int fd) {
    int pair[2] = {-1, -1};
    // pair[0] goes to Serve. pair[1] and the accepted TCP socket go to the relay.
    if (m_pTls != nullptr && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
        return std::make_unique<Connection>(*this, id, pair[0], fd, pair[1]);
    }
    // Without a pair the client's handshake fails on plain bytes: a test sees that at once.
    return std::make_unique<Connection>(*this, id, fd);
}

std::string HttpPeer::BaseUrl() const {
    return (m_pTls != nullptr ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(Port());
}

std::string HttpPeer::CertificateFile() const {
    return m_pTls != nullptr ? m_pTls->CertificateFile() : std::string();
}

// A negative count queues one entry that is never used up. A count of 0 queues nothing, and 3
// queues three one-shot entries taken in order. An empty path matches any request.
void HttpPeer::Script(const std::string& path, const HttpPeerReply& reply, int count) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (count < 0) {
        m_Scripts.push_back({path, reply, true});
        return;
    }
    for (int i = 0; i < count; ++i) {
        m_Scripts.push_back({path, reply, false});
    }
}

// This replaces any handler for the path. The "" path is the fallback for paths with no handler of
// their own.
void HttpPeer::SetHandler(const std::string& path, HttpPeerHandler handler) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Handlers[path] = std::move(handler);
}

void HttpPeer::SetDefaultReply(const HttpPeerReply& reply) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_DefaultReply = reply;
}

// The default reply and the recorded requests are kept.
void HttpPeer::ClearScripts() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Scripts.clear();
    m_Handlers.clear();
}

// Each stalled connection compares this generation with the one taken when its request was
// recorded. It sees the change within one kStallSlice.
void HttpPeer::ReleaseStalled() {
    std::lock_guard<std::mutex> lock(m_Lock);
    ++m_nReleaseGeneration;
}

bool HttpPeer::CloseIdleConnections(bool reset) {
    int target = 0;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        ++m_nIdleCloseGeneration;
        m_bIdleCloseResets = reset;
        // The target is the idle closes already counted plus the connections idle now. Example: 2
        // closed and 3 idle wait for 5. A connection that becomes idle later takes the new
        // generation and stays open.
        target = m_nIdleClosed + m_nIdle;
    }
    return WaitUntil(std::chrono::seconds(5), [&] { return m_nIdleClosed >= target; });
}

HttpPeer::Between HttpPeer::WaitForNextRequest(int fd, unsigned idle_generation, bool* reset) {
    for (;;) {
        // Polls in kStallSlice steps so a change of generation is seen without any socket event; a
        // timeout just loops.
        pollfd entries[2] = {{fd, POLLIN, 0}, {StopFd(), POLLIN, 0}};
        const int result = ::poll(entries, 2, static_cast<int>(kStallSlice.count()));
        std::lock_guard<std::mutex> lock(m_Lock);
        // Looked at first: a close asked for while a request was arriving wins, as the race it plays.
        if (m_nIdleCloseGeneration != idle_generation) {
            *reset = m_bIdleCloseResets;
            return Between::kIdleClose;
        }
        // A stop, or a poll failure other than EINTR, ends the connection.
        if ((result < 0 && errno != EINTR) || (result > 0 && entries[1].revents != 0)) {
            return Between::kEnd;
        }
        if (result > 0 && entries[0].revents != 0) {
            return Between::kRequest;
        }
    }
}

std::vector<HttpPeerRequest> HttpPeer::Requests() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    // A copy taken under the lock, so the caller can read it while connections keep recording.
    return {m_Requests.begin(), m_Requests.end()};
}

std::size_t HttpPeer::RequestCount() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Requests.size();
}

bool HttpPeer::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    // A record wakes the waiters only once it makes a count that one of them waits for.
    std::multiset<std::size_t>::iterator wait;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Registered before waiting so that Record knows someone needs this count. The entry is
        // removed afterwards, whatever the result.
        wait = m_RequestWaits.insert(count);
    }
    const bool reached = WaitUntil(limit, [&] { return m_Requests.size() >= count; });
    std::lock_guard<std::mutex> lock(m_Lock);
    m_RequestWaits.erase(wait);
    return reached;
}

bool HttpPeer::WaitReadable(int fd, std::chrono::milliseconds limit,
                            const unsigned* release_generation) const {
    // Returns true only when `fd` is readable. A stop, a poll error or the time limit give false.
    // With a release generation, polls last at most kStallSlice and a changed generation also
    // gives false.
    const bool stall = release_generation != nullptr;
    const auto end = SteadyClock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
        if (left.count() < 0) {
            left = std::chrono::milliseconds{0};
        }
        if (stall) {
            left = std::min(left, kStallSlice);
        }
        pollfd entries[2] = {{fd, POLLIN, 0}, {StopFd(), POLLIN, 0}};
        const int result = ::poll(entries, 2, static_cast<int>(left.count()));
        if (result < 0 && errno != EINTR) {
            return false;
        }
        if (result > 0 && entries[1].revents != 0) {
            return false;
        }
        if (result > 0 && entries[0].revents != 0) {
            return true;
        }
        if (stall) {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_nReleaseGeneration != *release_generation) {
                return false;
            }
        }
        if (SteadyClock::now() >= end) {
            return false;
        }
    }
}

bool HttpPeer::SendAll(int fd, std::string_view bytes) const {
    // Sent at once while the socket takes it; only a full socket is waited on.
    while (!bytes.empty()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. MSG_DONTWAIT lets a full socket
        // come back as EAGAIN instead of blocking.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        pollfd entries[2] = {{fd, POLLOUT, 0}, {StopFd(), POLLIN, 0}};
        // A socket that stays full for 10 s, or the stop, ends the send with false.
        const int result = ::poll(entries, 2, 10000);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0 || entries[1].revents != 0) {
            return false;
        }
    }
    return true;
}

bool HttpPeer::SendAnswer(int fd, const std::string& bytes, std::size_t segments) const {
    // Example: 10 bytes in 3 segments gives pieces of 4, 4 and 2. Segments are clamped to between
    // 1 and the byte count, and empty bytes send nothing and succeed.
    segments = std::max<std::size_t>(1, std::min(segments, bytes.size()));
    const std::size_t size = (bytes.size() + segments - 1) / segments;
    for (std::size_t start = 0; start < bytes.size(); start += size) {
        if (start > 0) {
            // A pause between the pieces, cut short by the stop.
            pollfd entry{StopFd(), POLLIN, 0};
            if (::poll(&entry, 1, 20) > 0) {
                return false;
            }
        }
        if (!SendAll(fd, std::string_view(bytes).substr(start, size))) {
            return false;
        }
    }
    return true;
}

const HttpPeerRequest& HttpPeer::Record(HttpPeerRequest request, unsigned* release_generation) {
    std::lock_guard<std::mutex> lock(m_Lock);
    // The returned reference is used by Serve after the lock is released. The release generation
    // is read under the same lock, so a ReleaseStalled after recording frees the stall.
    const HttpPeerRequest& record = m_Requests.emplace_back(std::move(request));
    // The waits are sorted, so waiters are woken once the count reaches the smallest awaited
    // count.
    if (!m_RequestWaits.empty() && m_Requests.size() >= *m_RequestWaits.begin()) {
        m_Changed.notify_all();
    }
    *release_generation = m_nReleaseGeneration;
    return record;
}

HttpPeerReply HttpPeer::ChooseReply(const HttpPeerRequest& request) {
    HttpPeerHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Scripts come first, in queue order, and the first matching one wins. Next comes the
        // handler for the exact path, then the "" handler, then the default reply. A one-shot
        // script is erased when it is used.
        for (auto it = m_Scripts.begin(); it != m_Scripts.end(); ++it) {
            if (it->path.empty() || it->path == request.path) {
                HttpPeerReply reply = it->reply;
                if (!it->repeats) {
                    m_Scripts.erase(it);
                }
                return reply;
            }
        }
        auto found = m_Handlers.find(request.path);
        if (found == m_Handlers.end()) {
            found = m_Handlers.find("");
        }
        if (found == m_Handlers.end()) {
            return m_DefaultReply;
        }
        handler = found->second;
    }
    return handler(request);  // outside the lock: a handler may look at the records
}

void HttpPeer::Serve(Connection& connection) {
    const int fd = connection.fd;
    if (m_bLogging) {
        Log("connection " + std::to_string(connection.id) + " accepted");
    }
    std::string buffer;
    // `closed` is set only when the client closed or recv failed; a stop or the one-hour limit
    // return false with it unset.
    auto read_more = [&](bool* closed) {
        *closed = false;
        if (!WaitReadable(fd, std::chrono::hours(1), nullptr)) {
            return false;
        }
        char chunk[16384];
        const ssize_t got = ::recv(fd, chunk, sizeof(chunk), 0);
        if (got <= 0) {
            *closed = true;
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    };
    bool keep_going = true;
    bool idle_closed = false;  // by CloseIdleConnections
    bool reset = false;        // the connection ends with a reset (RST) rather than a close
    // A connection counts as idle from its start, and again from just before each answer goes out, so
    // that a client which has its answer always finds it counted; the generation of idle closes then
    // in force is kept, so that a later CloseIdleConnections ends it.
    bool idle = false;
    unsigned idle_generation = 0;
    auto begin_idle = [&] {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_nIdle += idle ? 0 : 1;
        idle = true;
        idle_generation = m_nIdleCloseGeneration;
    };
    auto end_idle = [&] {
        if (idle) {
            std::lock_guard<std::mutex> lock(m_Lock);
            --m_nIdle;
            idle = false;
        }
    };
    begin_idle();
    while (keep_going) {
        // Waiting happens only when no pipelined bytes are left; otherwise the next request is
        // already in the buffer.
        if (buffer.empty()) {
            const Between next = WaitForNextRequest(fd, idle_generation, &reset);
            if (next != Between::kRequest) {
                idle_closed = next == Between::kIdleClose;
                break;
            }
        }
        // The connection stops counting as idle once bytes of a request are there.
        end_idle();
        // The head, up to the blank line.
        std::size_t head_end = std::string::npos;
        bool closed = false;
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
            // A head that grows past kMaxHeadBytes without a blank line gets a 400 and the
            // connection ends.
            if (buffer.size() > kMaxHeadBytes) {
                SendAll(fd, ReplyHead(HttpPeerReply::WithStatus(400, ""), true));
                keep_going = false;
                break;
            }
            if (!read_more(&closed)) {
                keep_going = false;
                break;
            }
        }
        if (!keep_going) {
            break;
        }
        HttpPeerRequest request;
        request.connection = connection.id;
        // The head is read in place; the buffer drops it once the request holds its parts.
        const std::string_view head = std::string_view(buffer).substr(0, head_end);
        std::size_t line_end = head.find("\r\n");
        const std::string_view request_line = head.substr(0, line_end);
        const std::size_t first_space = request_line.find(' ');
        const std::size_t second_space = request_line.rfind(' ');
        // The request line needs two distinct spaces, for the method, target and version.
        if (first_space == std::string_view::npos || second_space == first_space) {
            SendAll(fd, ReplyHead(HttpPeerReply::WithStatus(400, ""), true));
            break;
        }
        request.method = request_line.substr(0, first_space);
        request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
        request.version = request_line.substr(second_space + 1);
        const std::size_t question = request.target.find('?');
        // The path is the target before the first '?', and the query is what follows it.
        request.path = request.target.substr(0, question);
        if (question != std::string::npos) {
            request.raw_query = request.target.substr(question + 1);
        }
        // Each line after the request line is read as a header; lines without a colon are ignored.
        while (line_end != std::string_view::npos) {
            const std::size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            const std::string_view line = head.substr(
                start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
            const std::size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
            }
        }
        // The erase comes only after the request's parts have been taken out, since `head` points
        // into the buffer.
        buffer.erase(0, head_end + 4);
        // Chunked or other transfer codings are refused with 501.
        if (!request.Header("Transfer-Encoding").empty()) {
            SendAll(fd, ReplyHead(HttpPeerReply::WithStatus(501, ""), true));
            break;
        }
        std::size_t length = 0;
        const std::string length_text = request.Header("Content-Length");
        if (!length_text.empty()) {
            char* end = nullptr;
            const unsigned long long value = std::strtoull(length_text.c_str(), &end, 10);
            // The length must be all decimal digits and at most kMaxBodyBytes, or the request gets
            // a 400.
            if (end == length_text.c_str() || *end != '\0' || value > kMaxBodyBytes) {
                SendAll(fd, ReplyHead(HttpPeerReply::WithStatus(400, ""), true));
                break;
            }
            length = static_cast<std::size_t>(value);
        }
        // "100 Continue" is sent only when the body is not already in the buffer.
        if (EqualNoCase(request.Header("Expect"), "100-continue") && buffer.size() < length) {
            SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        }
        while (buffer.size() < length) {
            if (!read_more(&closed)) {
                keep_going = false;
                break;
            }
        }
        if (!keep_going) {
            break;
        }
        request.body.assign(buffer, 0, length);
        // Any bytes left over belong to the next pipelined request.
        buffer.erase(0, length);

        const bool client_closes =
            EqualNoCase(request.Header("Connection"), "close") || request.version == "HTTP/1.0";
        unsigned release_generation = 0;
        const HttpPeerRequest& record = Record(std::move(request), &release_generation);
        if (m_bLogging) {
            Log("request " + record.method + " " + record.path + " on connection " +
                std::to_string(connection.id));
        }
        // A handler is given the record itself, after the lock has been released.
        const HttpPeerReply reply = ChooseReply(record);
        if (reply.delay.count() > 0) {
            // Late: wait out the delay, but give up when the client leaves or the peer stops.
            if (WaitReadable(fd, reply.delay, nullptr)) {
                char probe;
                if (::recv(fd, &probe, 1, MSG_PEEK) <= 0) {
                    break;
                }
            }
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_bStopping) {
                break;
            }
        }
        // kClose drops the connection without an answer, as a reset when the reply asks for one.
        if (reply.kind == HttpPeerReply::kClose) {
            reset = reply.reset;
            break;
        }
        const bool close = client_closes || reply.close_after;
        // kStallBody first sends the head and half the body. Both stall kinds then read and drop
        // incoming bytes so the client's writes never block.
        if (reply.kind == HttpPeerReply::kStall || reply.kind == HttpPeerReply::kStallBody) {
            if (reply.kind == HttpPeerReply::kStallBody) {
                SendAll(fd, ReplyBytes(reply, close,
                                       std::string_view(reply.body).substr(0, reply.body.size() / 2)));
            }
            // Hold the connection without answering until the client goes, a release or the stop.
            while (WaitReadable(fd, std::chrono::hours(1), &release_generation)) {
                char chunk[4096];
                if (::recv(fd, chunk, sizeof(chunk), 0) <= 0) {
                    break;
                }
            }
            break;
        }
        if (!close) {
            begin_idle();
        }
        // When either side asked to close, the connection ends after the answer.
        if (!SendAnswer(fd, ReplyBytes(reply, close, reply.body), reply.segments) || close) {
            break;
        }
    }
    end_idle();
    // Set before the close so the relay, which reads it, closes the TCP side the same way.
    connection.resetOnClose = reset;
    if (reset) {
        // Closed with no lingering: the system sends a reset instead of the usual close.
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    } else {
        ::shutdown(fd, SHUT_RDWR);
    }
    ::close(fd);
    // Over HTTPS the connection is closed once the relay has closed it.
    connection.EndRelay();
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Counted under the lock with the idle closes, so CloseIdleConnections sees both together.
        NoteConnectionClosed();
        // Only connections ended by an idle close count toward CloseIdleConnections' target.
        m_nIdleClosed += idle_closed ? 1 : 0;
    }
    if (m_bLogging) {
        Log("connection " + std::to_string(connection.id) + " closed");
    }
    connection.finished = true;
}

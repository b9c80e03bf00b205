#include "platform/http_client.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/curl_once.h"
#include "platform/http_transfer.h"
#include "platform/kept_connection.h"
#include "platform/system_error.h"
#include "platform/timing_profile.h"
#include "platform/wake_event.h"

// curl_global_init is not safe to race with other curl calls: done once, before the first handle.
void InitialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

std::mutex g_TestTrustLock;
std::string g_strTestTrustFile;  // guarded by g_TestTrustLock

}  // namespace

void HttpClient::TrustCertificatesForTests(std::string pem_file) {
    std::lock_guard<std::mutex> lock(g_TestTrustLock);
    g_strTestTrustFile = std::move(pem_file);
}

namespace {

using TransferState = HttpClient::Transfer;

curl_off_t InfoOff(CURL* handle, CURLINFO info) {
    curl_off_t value = 0;
    curl_easy_getinfo(handle, info, &value);
    return value;
}

// True once the request head and all of `body_size` bytes of body have gone out.
bool RequestSent(CURL* handle, std::size_t body_size) {
    long head = 0;
    curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &head);
    return head > 0 && InfoOff(handle, CURLINFO_SIZE_UPLOAD_T) >= static_cast<curl_off_t>(body_size);
}

// A list of header lines for curl; null when it could not be made.
curl_slist* HeaderLines(std::initializer_list<const char*> lines) {
    curl_slist* list = nullptr;
    for (const char* line : lines) {
        curl_slist* longer = curl_slist_append(list, line);
        if (longer == nullptr) {
            curl_slist_free_all(list);
            return nullptr;
        }
        list = longer;
    }
    return list;
}

// Keeps an easy handle in a multi handle for one transfer; the multi handle keeps the connection.
struct MultiTransfer {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    bool added = false;
    ~MultiTransfer() {
        if (added) {
            curl_multi_remove_handle(multi, easy);
        }
    }
};

}  // namespace

HttpClient::HttpClient(CookiePolicy cookies)
    : m_eCookies(cookies), m_pTransfer(std::make_unique<Transfer>()) {}

HttpClient::~HttpClient() {
    CloseConnection();
    if (m_pHandle != nullptr) {
        curl_easy_cleanup(static_cast<CURL*>(m_pHandle));
    }
    for (void* lines : {m_pGetHeaders, m_pPostHeaders, m_pFormHeaders}) {
        curl_slist_free_all(static_cast<curl_slist*>(lines));
    }
}

void* HttpClient::Handle() {
    if (m_pHandle != nullptr) {
        return m_pHandle;
    }
    // Never wait for a "100 Continue" the peer may not send; a POST without a body carries no type
    // (curl would add a form type by itself).
    if (m_pGetHeaders == nullptr) {
        m_pGetHeaders = HeaderLines({"Expect:"});
    }
    if (m_pPostHeaders == nullptr) {
        m_pPostHeaders = HeaderLines({"Content-Type:", "Expect:"});
    }
    if (m_pFormHeaders == nullptr) {
        m_pFormHeaders = HeaderLines({"Content-Type: application/x-www-form-urlencoded", "Expect:"});
    }
    CURL* handle = curl_easy_init();
    if (handle == nullptr || m_pGetHeaders == nullptr || m_pPostHeaders == nullptr ||
        m_pFormHeaders == nullptr) {
        curl_easy_cleanup(handle);
        return nullptr;
    }
    if (m_eCookies == kKeepCookies) {
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // engine on, no file
    }
    Transfer* state = m_pTransfer.get();
    state->easy = handle;
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Redirects are followed as the platform's own clients do (a portal's login answers with its
    // landing page, a gateway moves to https), a few at most and never to another kind of URL.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, state->errorText);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, http_transfer::OnBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, state);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, http_transfer::OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, state);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, http_transfer::OnBeforeRequest);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, state);
    curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, http_transfer::OnSocketOpened);
    curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, state);
    curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, http_transfer::OnSocketClose);
    curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, state);
    {
        std::lock_guard<std::mutex> lock(g_TestTrustLock);
        if (!g_strTestTrustFile.empty()) {
            curl_easy_setopt(handle, CURLOPT_CAINFO, g_strTestTrustFile.c_str());  // curl copies it
        }
    }
    m_pHandle = handle;
    return m_pHandle;
}

void HttpClient::CloseConnection() {
    if (m_pMulti != nullptr) {
        curl_multi_cleanup(static_cast<CURLM*>(m_pMulti));
        m_pMulti = nullptr;
    }
    m_pTransfer->sockets.clear();
    m_pTransfer->timerSet = false;
    m_pTransfer->openSockets.clear();
    m_LastUse.reset();
}

void HttpClient::SetBeforeSendHook(std::function<void()> hook) {
    m_pTransfer->beforeSend = std::move(hook);
}

void HttpClient::DropUnfitConnection() {
    const std::vector<curl_socket_t>& open = m_pTransfer->openSockets;
    if (open.empty()) {
        return;
    }
    const bool rested = m_LastUse && ActiveClock().Now() - *m_LastUse <= kKeepAliveIdle;
    if (!rested || !std::all_of(open.begin(), open.end(), kept_connection::LooksOpen)) {
        CloseConnection();
    }
}

std::string HttpReply::NotConnectedReason() const {
    return nOsError != 0 && nError == CURLE_COULDNT_CONNECT ? SystemErrorText(nOsError) : strError;
}

HttpReply HttpClient::Get(const std::string& url) {
    return Perform(Method::kGet, url, {});
}

HttpReply HttpClient::Post(const std::string& url) {
    return Perform(Method::kPost, url, {});
}

HttpReply HttpClient::PostForm(const std::string& url, std::string_view form) {
    return Perform(Method::kPostForm, url, form);
}

int HttpClient::WaitAndAct(void* multi_handle, Milliseconds slice, int& running) {
    using SteadyClock = std::chrono::steady_clock;
    CURLM* multi = static_cast<CURLM*>(multi_handle);
    TransferState& state = *m_pTransfer;
    auto wait = slice;
    if (state.timerSet) {
        const auto left = std::chrono::ceil<Milliseconds>(state.timerDue - SteadyClock::now());
        wait = std::clamp(left, Milliseconds{0}, slice);
    }
    // Few sockets at a time (one, or two while a connection is made); a copy, since acting on one
    // may change the list.
    constexpr std::size_t kMostSockets = 8;
    pollfd entries[kMostSockets];
    std::size_t count = 0;
    for (const auto& [socket, what] : state.sockets) {
        if (count == kMostSockets) {
            break;
        }
        const short events = static_cast<short>(((what & CURL_POLL_IN) != 0 ? POLLIN : 0) |
                                                ((what & CURL_POLL_OUT) != 0 ? POLLOUT : 0));
        entries[count++] = {socket, events, 0};
    }
    const int ready = ::poll(entries, static_cast<nfds_t>(count), static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) {
        return CURLM_INTERNAL_ERROR;
    }
    CURLMcode result = CURLM_OK;
    for (std::size_t i = 0; ready > 0 && i < count && result == CURLM_OK; ++i) {
        if (entries[i].revents != 0) {
            result = curl_multi_socket_action(multi, entries[i].fd,
                                              http_transfer::SocketEvents(entries[i].revents), &running);
        }
    }
    // Curl's timer ran out, or a whole slice passed quietly: curl looks at its limits.
    if (result == CURLM_OK && (ready == 0 || (state.timerSet && SteadyClock::now() >= state.timerDue))) {
        result = curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
    }
    return result;
}

HttpReply HttpClient::Perform(Method method, const std::string& url, std::string_view body) {
    if (m_pStop != nullptr && m_pStop->IsSet()) {
        HttpReply reply;
        reply.outcome = HttpReply::Outcome::kStopped;
        reply.strError = "stop requested";
        return reply;
    }
    InitialiseCurlOnce();
    DropUnfitConnection();
    HttpReply reply = Attempt(method, url, body);
    const TransferState& state = *m_pTransfer;
    if (reply.outcome == HttpReply::Outcome::kFailed && state.requestSocket != CURL_SOCKET_BAD) {
        CloseConnection();  // its close tells whether the peer can have read the request
    }
    if (reply.outcome == HttpReply::Outcome::kFailed && state.notTaken && state.moved == 0 &&
        !state.redirected) {
        // The peer had closed the kept connection before the request reached it (or none of it
        // left): nothing can have acted on it, so it goes once more, on a new connection.
        CloseConnection();
        reply = Attempt(method, url, body);
    }
    m_LastUse = ActiveClock().Now();
    return reply;
}

HttpReply HttpClient::Attempt(Method method, const std::string& url, std::string_view body) {
    HttpReply reply;
    // One handle for the object's life, with its fixed options set once; each request sets only what
    // is its own. Its connection lives in the multi handle and is kept between requests.
    CURL* handle = static_cast<CURL*>(Handle());
    if (m_pMulti == nullptr) {
        m_pMulti = curl_multi_init();
        if (m_pMulti != nullptr) {
            // Curl names the sockets and the time to wait for; the waits are made here.
            CURLM* multi = static_cast<CURLM*>(m_pMulti);
            curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, http_transfer::OnSocket);
            curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, m_pTransfer.get());
            curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, http_transfer::OnTimer);
            curl_multi_setopt(multi, CURLMOPT_TIMERDATA, m_pTransfer.get());
        }
    }
    if (handle == nullptr) {
        reply.nError = CURLE_FAILED_INIT;
        reply.strError = "curl handle could not be made";
        return reply;
    }

    TransferState& state = *m_pTransfer;
    state.StartAttempt(reply.strBody, m_pStop);
    const char* error_text = state.errorText;
    // The state must not keep pointers into this frame once the call returns.
    struct Detach {
        CURL* handle;
        TransferState& state;
        bool post;
        ~Detach() {
            state.body = nullptr;
            if (post) {
                curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
            }
        }
    } detach{handle, state, method != Method::kGet};

    const Milliseconds connect_limit = std::max(Timing(kConnectLimit), kShortestLimit);
    const Milliseconds low_speed_limit = std::max(Timing(kLowSpeedLimit), kShortestLimit);

    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit.count()));
    if (m_strHandleAgent != m_strUserAgent) {
        curl_easy_setopt(handle, CURLOPT_USERAGENT,
                         m_strUserAgent.empty() ? nullptr : m_strUserAgent.c_str());
        m_strHandleAgent = m_strUserAgent;
    }
    switch (method) {
        case Method::kGet:
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, m_pGetHeaders);
            break;
        case Method::kPost:
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, m_pPostHeaders);
            break;
        case Method::kPostForm:
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, m_pFormHeaders);
            break;
    }

    MultiTransfer transfer;
    transfer.easy = handle;
    transfer.multi = static_cast<CURLM*>(m_pMulti);
    if (transfer.multi == nullptr || curl_multi_add_handle(transfer.multi, handle) != CURLM_OK) {
        reply.nError = CURLE_FAILED_INIT;
        reply.strError = "curl transfer could not be started";
        return reply;
    }
    transfer.added = true;

    // Driven here in slices rather than by curl_easy_perform, so that the stop signal and a low-speed
    // limit shorter than curl's one-second resolution are both honoured. The waits are on the sockets
    // curl names, and curl is told what they saw, so it need not look again itself.
    using SteadyClock = std::chrono::steady_clock;
    const auto slice =
        std::max<Milliseconds>(Milliseconds{1}, std::min<Milliseconds>(kStopSlice, low_speed_limit / 4));
    const curl_off_t bytes_per_window = std::max<curl_off_t>(1, low_speed_limit.count() / 1000);
    bool window_open = false;
    SteadyClock::time_point window_start;
    curl_off_t window_bytes = 0;

    // Set when a stop finds the request on the wire: its answer may still come until then.
    std::optional<SteadyClock::time_point> grace_end;

    int running = 0;
    CURLMcode multi_result = curl_multi_socket_action(transfer.multi, CURL_SOCKET_TIMEOUT, 0, &running);
    while (multi_result == CURLM_OK && running > 0) {
        if (m_pStop != nullptr && m_pStop->IsSet()) {
            const bool sent = RequestSent(handle, body.size());
            if (sent && !grace_end) {
                // The peer may be acting on it (a message taken): an answer that comes in time is
                // better than a message sent again after the next start.
                grace_end = SteadyClock::now() + StopAnswerGraceTiming();
            }
            if (!sent || SteadyClock::now() >= *grace_end) {
                reply.bSent = sent;
                reply.outcome = HttpReply::Outcome::kStopped;
                reply.strError = "stop requested";
                reply.strBody.clear();
                return reply;
            }
        }
        const curl_off_t moved = state.moved + InfoOff(handle, CURLINFO_SIZE_UPLOAD_T);
        const bool connected = InfoOff(handle, CURLINFO_CONNECT_TIME_T) > 0 ||
                               InfoOff(handle, CURLINFO_PRETRANSFER_TIME_T) > 0 || moved > 0;
        if (connected) {
            const auto now = SteadyClock::now();
            if (!window_open) {
                window_open = true;
                window_start = now;
                window_bytes = moved;
            } else if (now - window_start >= low_speed_limit) {
                if (moved - window_bytes < bytes_per_window) {
                    reply.bSent = RequestSent(handle, body.size());
                    reply.outcome = HttpReply::Outcome::kTimedOut;
                    reply.nError = CURLE_OPERATION_TIMEDOUT;
                    reply.strError = "no progress within " + std::to_string(low_speed_limit.count()) + " ms";
                    reply.strBody.clear();
                    return reply;
                }
                window_start = now;
                window_bytes = moved;
            }
        }
        multi_result = static_cast<CURLMcode>(WaitAndAct(transfer.multi, slice, running));
    }
    if (multi_result != CURLM_OK) {
        reply.nError = CURLE_FAILED_INIT;
        reply.strError = curl_multi_strerror(multi_result);
        reply.strBody.clear();
        return reply;
    }

    CURLcode result = CURLE_FAILED_INIT;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(transfer.multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
            result = message->data.result;
        }
    }
    // A refused repeat: the first sending went out whole on the kept connection.
    reply.bSent = state.resendRefused || RequestSent(handle, body.size());
    if (result != CURLE_OK && state.stopRefused) {
        reply.outcome = HttpReply::Outcome::kStopped;
        reply.strError = "stop requested";
        reply.strBody.clear();
        return reply;
    }
    if (result == CURLE_OK) {
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.nStatus);
        reply.outcome = HttpReply::Outcome::kAnswered;
        return reply;
    }
    reply.strBody.clear();
    reply.nError = static_cast<int>(result);
    reply.outcome =
        result == CURLE_OPERATION_TIMEDOUT ? HttpReply::Outcome::kTimedOut : HttpReply::Outcome::kFailed;
    {
        // Only the connect limit is curl's own, so a time-out from curl is one of the connect; after a
        // redirect an earlier peer did answer.
        long redirects = 0;
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects);
        state.redirected = redirects > 0;
        const bool connect_failure = result == CURLE_COULDNT_RESOLVE_HOST ||
                                     result == CURLE_COULDNT_RESOLVE_PROXY ||
                                     result == CURLE_COULDNT_CONNECT || result == CURLE_OPERATION_TIMEDOUT;
        reply.bNotConnected = connect_failure && !reply.bSent && redirects == 0 && state.moved == 0 &&
                              InfoOff(handle, CURLINFO_CONNECT_TIME_T) == 0 &&
                              InfoOff(handle, CURLINFO_SIZE_UPLOAD_T) == 0;
        if (reply.bNotConnected) {
            long os_error = 0;
            curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_error);
            reply.nOsError = static_cast<int>(os_error);
        }
    }
    if (state.resendRefused) {
        reply.strError = "the connection broke after the request went out; not sent again";
    } else if (state.tooLarge) {
        reply.strError = "reply larger than " + std::to_string(kMaxReplyBytes) + " bytes";
    } else {
        reply.strError = curl_easy_strerror(result);
        if (error_text[0] != '\0') {
            reply.strError += std::string(" (") + error_text + ")";
        }
    }
    return reply;
}

std::string PercentEncode(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0f];
        }
    }
    return encoded;
}

#include "platform/http_client.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/timing_profile.h"
#include "platform/wake_event.h"

namespace {

// curl_global_init is not safe to race with other curl calls: done once, before the first handle.
void InitialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the transfer callbacks leave what they saw; lives on Perform's stack.
struct TransferState {
    std::string* body = nullptr;
    curl_off_t moved = 0;  // reply bytes (headers and body) received so far
    bool tooLarge = false;
    bool awaitingAnswer = false;  // a request went out and no answer byte has come since
    bool resendRefused = false;   // curl wanted to send that request again; refused
};

// Called before each request goes out, the first, one after a redirect and one curl would repeat on a
// new connection because a kept one broke. The last may already have reached the peer, which may
// have acted on it (a message sent): it is refused, and the request ends as sent without an answer.
int OnBeforeRequest(void* user, char* /*primary_ip*/, char* /*local_ip*/, int /*primary_port*/,
                    int /*local_port*/) {
    auto* state = static_cast<TransferState*>(user);
    if (state->awaitingAnswer) {
        state->resendRefused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    state->awaitingAnswer = true;
    return CURL_PREREQFUNC_OK;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    const size_t bytes = size * count;
    if (state->body->size() + bytes > HttpClient::kMaxReplyBytes) {
        state->tooLarge = true;
        return 0;  // curl ends the transfer with a write error
    }
    state->body->append(data, bytes);
    state->moved += static_cast<curl_off_t>(bytes);
    return bytes;
}

size_t OnHeader(char* /*data*/, size_t size, size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    state->awaitingAnswer = false;
    state->moved += static_cast<curl_off_t>(size * count);
    return size * count;
}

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

// Owns a curl_slist.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void Add(const char* line) { list = curl_slist_append(list, line); }
};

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

HttpClient::HttpClient(CookiePolicy cookies) : m_eCookies(cookies) {}

HttpClient::~HttpClient() {
    CloseConnection();
    if (m_pHandle != nullptr) {
        curl_easy_cleanup(static_cast<CURL*>(m_pHandle));
    }
}

void HttpClient::CloseConnection() {
    if (m_pMulti != nullptr) {
        curl_multi_cleanup(static_cast<CURLM*>(m_pMulti));
        m_pMulti = nullptr;
    }
}

int HttpClient::CheckUrl(const std::string& url) {
    InitialiseCurlOnce();
    CURLU* parts = curl_url();
    if (parts == nullptr) {
        return CURLUE_OUT_OF_MEMORY;
    }
    int result = curl_url_set(parts, CURLUPART_URL, url.c_str(), 0);
    char* scheme = nullptr;
    char* host = nullptr;
    if (result == CURLUE_OK) {
        result = curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0);
    }
    if (result == CURLUE_OK) {
        result = curl_url_get(parts, CURLUPART_HOST, &host, 0);
    }
    if (result == CURLUE_OK && ::strcasecmp(scheme, "http") != 0 && ::strcasecmp(scheme, "https") != 0) {
        result = CURLUE_UNSUPPORTED_SCHEME;
    }
    if (result == CURLUE_OK && (host == nullptr || host[0] == '\0')) {
        result = CURLUE_NO_HOST;
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parts);
    return result;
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

HttpReply HttpClient::Perform(Method method, const std::string& url, std::string_view body) {
    HttpReply reply;
    if (m_pStop != nullptr && m_pStop->IsSet()) {
        reply.outcome = HttpReply::Outcome::kStopped;
        reply.strError = "stop requested";
        return reply;
    }
    InitialiseCurlOnce();

    // One handle for the object's life: every option used below is set again on each request, so it is
    // not reset. Its connection lives in the multi handle and is kept between requests.
    if (m_pHandle == nullptr) {
        m_pHandle = curl_easy_init();
        if (m_pHandle != nullptr && m_eCookies == kKeepCookies) {
            curl_easy_setopt(static_cast<CURL*>(m_pHandle), CURLOPT_COOKIEFILE, "");  // engine on, no file
        }
    }
    if (m_pMulti == nullptr) {
        m_pMulti = curl_multi_init();
    }
    CURL* handle = static_cast<CURL*>(m_pHandle);
    if (handle == nullptr) {
        reply.nError = CURLE_FAILED_INIT;
        reply.strError = "curl handle could not be made";
        return reply;
    }

    // The handle outlives this call: it must not keep pointers into this frame.
    struct Detach {
        CURL* handle;
        ~Detach() {
            curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
            curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
            curl_easy_setopt(handle, CURLOPT_PREREQDATA, nullptr);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
        }
    } detach{handle};

    TransferState state;
    state.body = &reply.strBody;
    char error_text[CURL_ERROR_SIZE] = {};
    HeaderList headers;
    const Milliseconds connect_limit = std::max(Timing(kConnectLimit), kShortestLimit);
    const Milliseconds low_speed_limit = std::max(Timing(kLowSpeedLimit), kShortestLimit);

    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Redirects are followed as the platform's own clients do (a portal's login answers with its
    // landing page, a gateway moves to https), a few at most and never to another kind of URL.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit.count()));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, OnBeforeRequest);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &state);
    curl_easy_setopt(handle, CURLOPT_MAXAGE_CONN, kKeepAliveIdleSeconds);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, m_strUserAgent.empty() ? nullptr : m_strUserAgent.c_str());
    switch (method) {
        case Method::kGet:
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            break;
        case Method::kPost:
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            headers.Add("Content-Type:");  // curl would add a form type by itself
            break;
        case Method::kPostForm:
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            headers.Add("Content-Type: application/x-www-form-urlencoded");
            break;
    }
    headers.Add("Expect:");  // never wait for a "100 Continue" the peer may not send
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.list);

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
    // limit shorter than curl's one-second resolution are both honoured.
    using SteadyClock = std::chrono::steady_clock;
    const auto slice =
        std::max<Milliseconds>(Milliseconds{1}, std::min<Milliseconds>(kStopSlice, low_speed_limit / 4));
    const curl_off_t bytes_per_window = std::max<curl_off_t>(1, low_speed_limit.count() / 1000);
    bool window_open = false;
    SteadyClock::time_point window_start;
    curl_off_t window_bytes = 0;

    int running = 0;
    CURLMcode multi_result = curl_multi_perform(transfer.multi, &running);
    while (multi_result == CURLM_OK && running > 0) {
        if (m_pStop != nullptr && m_pStop->IsSet()) {
            reply.bSent = RequestSent(handle, body.size());
            reply.outcome = HttpReply::Outcome::kStopped;
            reply.strError = "stop requested";
            reply.strBody.clear();
            return reply;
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
        multi_result = curl_multi_poll(transfer.multi, nullptr, 0, static_cast<int>(slice.count()), nullptr);
        if (multi_result == CURLM_OK) {
            multi_result = curl_multi_perform(transfer.multi, &running);
        }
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
    if (result == CURLE_OK) {
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.nStatus);
        reply.outcome = HttpReply::Outcome::kAnswered;
        return reply;
    }
    reply.strBody.clear();
    reply.nError = static_cast<int>(result);
    reply.outcome =
        result == CURLE_OPERATION_TIMEDOUT ? HttpReply::Outcome::kTimedOut : HttpReply::Outcome::kFailed;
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

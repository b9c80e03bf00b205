#include "platform/http_transfer.h"

#include <openssl/ssl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/kept_connection.h"
#include "platform/wake_event.h"

void HttpClient::Transfer::StartAttempt(std::string& reply_body, const WakeEvent* stop_signal) {
    body = &reply_body;
    moved = 0;
    tooLarge = false;
    awaitingAnswer = false;
    resendRefused = false;
    stop = stop_signal;
    stopRefused = false;
    requestSocket = CURL_SOCKET_BAD;
    notTaken = false;
    redirected = false;
    errorText[0] = '\0';
}

namespace http_transfer {

using TransferState = HttpClient::Transfer;

namespace {

// While a request waits for its answer, closing its connection writes nothing (no TLS close_notify):
// what the gateway's system does with the request's own bytes is then all that can draw a reset, so
// that reset still tells whether the gateway can have read the request. Plain HTTP writes nothing at
// a close anyway.
void SetQuietTlsClose(CURL* easy, bool quiet) {
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &session) == CURLE_OK && session != nullptr &&
        session->backend == CURLSSLBACKEND_OPENSSL && session->internals != nullptr) {
        SSL_set_quiet_shutdown(static_cast<SSL*>(session->internals), quiet ? 1 : 0);
    }
}

// True when what the system did with the request's own bytes shows the peer cannot have read them:
// none of them left this host, or the peer's system never took any of them in and the connection was
// reset after the peer's close. A peer's system acknowledges what it took in at the latest with its
// close (FIN) and with every later segment but a reset, so a close that acknowledged none of the
// request came before it. A request that was acknowledged may have been read, whatever reset came
// after: its own bytes, not an error our close drew, decide.
bool RequestNeverTaken(const TransferState& state, curl_socket_t socket) {
    kept_connection::SendCounts now;
    if (!state.beforeKnown || !kept_connection::ReadSendCounts(socket, now)) {
        return false;
    }
    const bool nothing_left = now.sent == state.before.sent;
    const bool refused_unread = state.before.allAcked && now.acked == state.before.acked &&
                                kept_connection::ResetAfterPeerClose(socket);
    return nothing_left || refused_unread;
}

}  // namespace

// Called before each request goes out, the first, one after a redirect and one curl would repeat on a
// new connection because a kept one broke. The last may already have reached the peer, which may
// have acted on it (a message sent): it is refused, and the request ends as sent without an answer.
// After a stop every request is refused.
int OnBeforeRequest(void* user, char* /*primary_ip*/, char* /*local_ip*/, int /*primary_port*/,
                    int local_port) {
    auto* state = static_cast<TransferState*>(user);
    if (state->awaitingAnswer) {
        state->resendRefused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    if (state->stop != nullptr && state->stop->IsSet()) {
        // Nothing new goes out after a stop, a redirect's request neither.
        state->stopRefused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    // Noted for the socket's close: whether any of this request left, should no answer come.
    state->requestSocket = CURL_SOCKET_BAD;
    for (const curl_socket_t socket : state->openSockets) {
        if (kept_connection::LocalPort(socket) == local_port) {
            state->requestSocket = socket;
        }
    }
    state->beforeKnown = state->requestSocket != CURL_SOCKET_BAD &&
                         kept_connection::ReadSendCounts(state->requestSocket, state->before);
    state->notTaken = false;
    if (state->beforeSend) {
        state->beforeSend();
    }
    SetQuietTlsClose(state->easy, true);
    state->awaitingAnswer = true;
    return CURL_PREREQFUNC_OK;
}

int OnSocketOpened(void* user, curl_socket_t socket, curlsocktype /*purpose*/) {
    auto& open = static_cast<TransferState*>(user)->openSockets;
    if (std::find(open.begin(), open.end(), socket) == open.end()) {
        open.push_back(socket);
    }
    return CURL_SOCKOPT_OK;
}

// Curl closes every socket it opened through here, the kept connection's too when the multi handle
// goes. The close of the socket a request broke tells whether the peer can have read that request.
int OnSocketClose(void* user, curl_socket_t socket) {
    auto* state = static_cast<TransferState*>(user);
    auto& open = state->openSockets;
    open.erase(std::remove(open.begin(), open.end(), socket), open.end());
    if (socket == state->requestSocket) {
        if (state->awaitingAnswer) {
            state->notTaken = RequestNeverTaken(*state, socket);
        }
        state->requestSocket = CURL_SOCKET_BAD;
    }
    return ::close(socket);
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
    if (state->awaitingAnswer) {
        SetQuietTlsClose(state->easy, false);  // answered: a close may say goodbye again
    }
    state->awaitingAnswer = false;
    state->moved += static_cast<curl_off_t>(size * count);
    return size * count;
}

int OnSocket(CURL* /*easy*/, curl_socket_t socket, int what, void* user, void* /*socket_user*/) {
    auto& sockets = static_cast<TransferState*>(user)->sockets;
    const auto known = std::find_if(sockets.begin(), sockets.end(),
                                    [socket](const auto& watched) { return watched.first == socket; });
    if (what == CURL_POLL_REMOVE) {
        if (known != sockets.end()) {
            sockets.erase(known);
        }
    } else if (known != sockets.end()) {
        known->second = what;
    } else {
        sockets.emplace_back(socket, what);
    }
    return 0;
}

int OnTimer(CURLM* /*multi*/, long timeout_ms, void* user) {
    auto* state = static_cast<TransferState*>(user);
    state->timerSet = timeout_ms >= 0;
    if (state->timerSet) {
        state->timerDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    }
    return 0;
}

// What poll(2) saw on a socket, in curl's words: as curl's own check would put it.
int SocketEvents(short revents) {
    int events = 0;
    if ((revents & (POLLIN | POLLRDNORM | POLLERR | POLLHUP)) != 0) {
        events |= CURL_CSELECT_IN;
    }
    if ((revents & (POLLOUT | POLLWRNORM)) != 0) {
        events |= CURL_CSELECT_OUT;
    }
    if ((revents & (POLLERR | POLLHUP | POLLPRI | POLLNVAL)) != 0) {
        events |= CURL_CSELECT_ERR;
    }
    return events;
}

}  // namespace http_transfer

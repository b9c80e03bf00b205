// http_transfer.h: what libcurl's callbacks see and do during an HTTP client's transfers: the state
// they leave for the request under way, the easy handle's callbacks (each request as it goes out, the
// sockets curl opens and closes, the answer's headers and body) and the multi handle's (the sockets to
// watch, its timer). Only the HTTP client uses it.
#pragma once
#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/http_client.h"
#include "platform/kept_connection.h"

class WakeEvent;

// Where the transfer callbacks leave what they saw. Owned by the client, so the handle's pointers to
// it stay good between requests; each attempt of a request sets it up anew.
struct HttpClient::Transfer {
    std::string* body = nullptr;  // the reply's, for the request under way
    curl_off_t moved = 0;         // reply bytes (headers and body) received so far
    bool tooLarge = false;
    bool awaitingAnswer = false;      // a request went out and no answer byte has come since
    bool resendRefused = false;       // curl wanted to send that request again; refused
    const WakeEvent* stop = nullptr;  // the client's stop signal, for the request under way
    bool stopRefused = false;         // a request (or a redirect's) was due after the stop; refused
    // Sockets curl opened and has not closed yet; the kept connection is among them.
    std::vector<curl_socket_t> openSockets;
    // The socket the request under way went out on (until it closes), and what the system had done
    // with the bytes written on it before that request, when known.
    curl_socket_t requestSocket = CURL_SOCKET_BAD;
    kept_connection::SendCounts before;
    bool beforeKnown = false;
    // Found as that socket closed with the request still unanswered: the peer cannot have read it.
    bool notTaken = false;
    bool redirected = false;           // the failed request followed a redirect: an earlier one was answered
    std::function<void()> beforeSend;  // the test hook, called as a request goes out
    CURL* easy = nullptr;              // the client's handle, whose connection the request is on
    char errorText[CURL_ERROR_SIZE] = {};
    // What the multi handle asked to be watched: each socket with what to wait for (CURL_POLL_IN,
    // _OUT or _INOUT), and when it wants to be called back without one (none when !timerSet).
    // Kept for the multi handle's life; curl says every change.
    std::vector<std::pair<curl_socket_t, int>> sockets;
    bool timerSet = false;
    std::chrono::steady_clock::time_point timerDue;

    // Sets up what an attempt's callbacks see: `reply_body` takes the reply's body, `stop_signal`
    // refuses requests once set; nothing seen yet. The sockets, the hook and the handle stay.
    void StartAttempt(std::string& reply_body, const WakeEvent* stop_signal);
};

// Each callback's `user` is the client's Transfer.
namespace http_transfer {

// The easy handle's: CURLOPT_PREREQFUNCTION, _SOCKOPTFUNCTION, _CLOSESOCKETFUNCTION, _WRITEFUNCTION
// and _HEADERFUNCTION.
int OnBeforeRequest(void* user, char* primary_ip, char* local_ip, int primary_port, int local_port);
int OnSocketOpened(void* user, curl_socket_t socket, curlsocktype purpose);
int OnSocketClose(void* user, curl_socket_t socket);
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user);
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user);

// The multi handle's: CURLMOPT_SOCKETFUNCTION and _TIMERFUNCTION.
int OnSocket(CURL* easy, curl_socket_t socket, int what, void* user, void* socket_user);
int OnTimer(CURLM* multi, long timeout_ms, void* user);

// What poll(2) saw on a socket (its revents), as the event bits of curl_multi_socket_action.
int SocketEvents(short revents);

}  // namespace http_transfer

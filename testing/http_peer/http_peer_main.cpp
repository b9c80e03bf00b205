// vantrell-http-peer: the HTTP gateway peer as a program, to try the HTTP gateway and web-portal
// channels by hand. Prints the port it listens on as the first line of standard output; logs each
// request on standard error.
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/http_peer/http_peer.h"

namespace {

// Printed whole on standard output for --help (exit 0) and on standard error after a bad argument
// (exit 2). Being a raw string, the backslashes in the --record description appear as written.
constexpr const char* kUsage = R"(Usage: vantrell-http-peer [options]

A loopback HTTP server that stands in for an HTTP gateway or a web portal. Listens on 127.0.0.1 only,
prints the port it listens on as the first line of standard output, logs each request on standard
error, and runs until SIGTERM or SIGINT. Every request (GET or POST, any path) gets the same answer
unless a page or the portal answers it.

Options:
  --port N               port to listen on (default 0: any free port)
  --answer TEXT          body of every answer (default: empty)
  --status N             HTTP status of every answer (default 200)
  --answer-at PATH=TEXT  body of the answers to requests for PATH (the request's path before any
                         "?", e.g. /sendurl.asp), with status 200; may be repeated
  --record FILE          append each request to FILE as one line: method, a blank, the request
                         target (path and query as sent) and, when the request has a body, a blank and
                         the body; a backslash is written "\\", a carriage return "\r", a line feed "\n"
  --portal USER:PASSWORD play a web-mail portal (the BSNLWEB channel's): a POST to /eml/Login with the
                         form fields userName=USER and password=PASSWORD is answered "Welcome" and a
                         session cookie; another user name "id does not exists"; another password
                         "Login failed". A POST to /eml/ComposeSMS that carries the cookie is answered
                         with --answer's text (default "Message sent"), one without it "Login failed".
  --help                 this text

Example: a gateway for the HTTP3 channel that records every request
  vantrell-http-peer --port 8080 --answer "Send Successful" --record requests.txt
)";

constexpr const char* kLoginPath = "/eml/Login";
constexpr const char* kComposePath = "/eml/ComposeSMS";
// The login sets this cookie to the session number. The compose form only asks that it be present
// and non-empty, so any value of it passes.
constexpr const char* kSessionCookie = "portal-session";
// Caps only the log line on standard error, so a long query cannot flood it; the --record file
// always gets the whole target.
constexpr std::size_t kLoggedBytes = 1024;  // of a request target, on standard error

// Filled by ParseArguments, then only read: the handler reads it from every connection thread
// without taking a lock.
struct ProgramOptions {
    HttpPeerOptions peer;
    std::string answer;
    // Tells an empty --answer apart from none. The compose form falls back to "Message sent" only
    // when --answer was not given, so --answer "" yields an empty compose answer.
    bool answer_given = false;
    int status = 200;
    // Keyed by the exact path. A repeated --answer-at for the same path keeps the last text.
    std::map<std::string, std::string> pages;  // path, body
    std::string record;
    bool portal = false;
    std::string portal_user;
    std::string portal_password;
};

// Backslash, CR and LF escaped, so one request is one line; `limit` bytes at most, then "...".
std::string Escape(const std::string& text, std::size_t limit = std::string::npos) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The limit counts input bytes, not escaped output: "abcdef" with limit 3 gives "abc...".
        // A text of exactly `limit` bytes ends the loop first and gets no "...".
        if (i == limit) {
            return out + "...";
        }
        const char c = text[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

bool ParseNumber(const std::string& text, long low, long high, long* number) {
    char* end = nullptr;
    // strtol sets errno only on failure, so it is cleared first. The end pointer must reach the
    // terminator, so "80x" fails; "" fails by the empty check. Leading blanks and a sign still
    // pass strtol.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
        return false;
    }
    *number = value;
    return true;
}

// 0: parsed; 1: bad usage (reason in `error`); 2: help shown.
int ParseArguments(int argc, char** argv, ProgramOptions* options, std::string* error) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--help" || name == "-h") {
            return 2;
        }
        // Every option but --help takes a value. An unknown option given last also ends here,
        // hence the joint message.
        if (i + 1 >= args.size()) {
            *error = "unknown option or missing value: " + name;
            return 1;
        }
        // The next argument is always taken as the value, even one that starts with "--":
        // "--answer --port" answers "--port".
        const std::string& value = args[++i];
        long number = 0;
        if (name == "--port") {
            if (!ParseNumber(value, 0, 65535, &number)) {
                *error = "not a port: " + value;
                return 1;
            }
            options->peer.port = static_cast<std::uint16_t>(number);
        } else if (name == "--answer") {
            options->answer = value;
            options->answer_given = true;
        } else if (name == "--status") {
            if (!ParseNumber(value, 100, 599, &number)) {
                *error = "not an HTTP status: " + value;
                return 1;
            }
            options->status = static_cast<int>(number);
        } else if (name == "--answer-at") {
            const std::size_t equals = value.find('=');
            if (equals == std::string::npos || value.empty() || value[0] != '/') {
                *error = "not PATH=TEXT with a path starting with \"/\": " + value;
                return 1;
            }
            // The split is at the first "=", so the text may hold "=": "/a=b=c" gives path "/a"
            // and body "b=c".
            options->pages[value.substr(0, equals)] = value.substr(equals + 1);
        } else if (name == "--record") {
            options->record = value;
        } else if (name == "--portal") {
            const std::size_t colon = value.find(':');
            // The split is at the first colon: the user must be non-empty, while the password may
            // be empty ("demo:") or hold colons.
            if (colon == std::string::npos || colon == 0) {
                *error = "not USER:PASSWORD: " + value;
                return 1;
            }
            options->portal = true;
            options->portal_user = value.substr(0, colon);
            options->portal_password = value.substr(colon + 1);
        } else {
            *error = "unknown option: " + name;
            return 1;
        }
    }
    return 0;
}

// The portal's answers to its login and compose forms; false for any other request.
bool AnswerAsPortal(const ProgramOptions& options, const HttpPeerRequest& request, int* sessions,
                    HttpPeerReply* reply) {
    // A non-POST returns false, so GETs to the portal paths fall through to the pages and the
    // common answer.
    if (request.method != "POST") {
        return false;
    }
    if (request.path == kLoginPath) {
        // The user is checked before the password, so an unknown user gets "id does not exists"
        // whatever the password.
        if (request.Form("userName") != options.portal_user) {
            *reply = HttpPeerReply::Ok("id does not exists");
        } else if (request.Form("password") != options.portal_password) {
            *reply = HttpPeerReply::Ok("Login failed");
        } else {
            *reply = HttpPeerReply::Ok("Welcome");
            // The caller holds output_lock, so each successful login gets the next number: the
            // first gets "portal-session=1; Path=/", the second 2.
            reply->set_cookies = {std::string(kSessionCookie) + "=" + std::to_string(++*sessions) +
                                  "; Path=/"};
        }
        return true;
    }
    if (request.path == kComposePath) {
        const bool logged_in = !request.Cookie(kSessionCookie).empty();
        *reply = HttpPeerReply::Ok(!logged_in             ? "Login failed"
                                   : options.answer_given ? options.answer
                                                          : "Message sent");
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    ProgramOptions options;
    std::string error;
    const int parsed = ParseArguments(argc, argv, &options, &error);
    if (parsed == 2) {
        std::cout << kUsage;
        return 0;
    }
    if (parsed == 1) {
        std::cerr << "vantrell-http-peer: " << error << "\n\n" << kUsage;
        return 2;
    }

    std::mutex output_lock;
    std::ofstream record;
    if (!options.record.empty()) {
        // Opened in append mode, so lines from earlier runs stay. Binary mode writes "\n" as is.
        record.open(options.record, std::ios::binary | std::ios::app);
        if (!record) {
            std::cerr << "vantrell-http-peer: cannot open " << options.record << std::endl;
            return 1;
        }
    }

    // Signals are taken by the main thread only: block them before any thread starts.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Threads started later inherit this mask, so only the sigwait below receives these signals.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    HttpPeer peer(options.peer);
    int sessions = 0;  // guarded by output_lock
    // With no scripts queued, the handler for "" answers every path. It runs on each connection's
    // thread, so the lock orders the log, the record and the session counter. The portal answers
    // first, then a page, then the common answer, so a page set for a portal path serves only
    // non-POST requests.
    peer.SetHandler("", [&](const HttpPeerRequest& request) {
        std::lock_guard<std::mutex> lock(output_lock);
        std::cerr << request.method << " " << Escape(request.target, kLoggedBytes) << std::endl;
        if (record.is_open()) {
            // The record gets the full, unlimited target and body. It is flushed per line, so the
            // file is complete even if the program is killed.
            record << request.method << ' ' << Escape(request.target)
                   << (request.body.empty() ? "" : " " + Escape(request.body)) << '\n'
                   << std::flush;
        }
        HttpPeerReply reply;
        if (options.portal && AnswerAsPortal(options, request, &sessions, &reply)) {
            return reply;
        }
        const auto page = options.pages.find(request.path);
        if (page != options.pages.end()) {
            return HttpPeerReply::Ok(page->second);
        }
        // --status applies only here; pages and portal answers are always 200.
        return HttpPeerReply::WithStatus(options.status, options.answer);
    });
    if (!peer.Start(&error)) {
        std::cerr << "vantrell-http-peer: cannot listen: " << error << std::endl;
        return 1;
    }
    // std::endl flushes, so a parent reading the pipe sees the port line at once; the program test
    // waits for exactly this newline.
    std::cout << peer.Port() << std::endl;

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    std::cerr << "stopping on signal " << signal_number << std::endl;
    // Stop ends every connection and joins all threads before the exit status 0 that the tests
    // check.
    peer.Stop();
    return 0;
}

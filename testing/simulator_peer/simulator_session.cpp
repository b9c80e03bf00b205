/*
 * Serves one client connection of the simulator peer on its own thread. Run() alternates between
 * sending queued deliveries and polling the socket together with an eventfd that other threads
 * write to wake it. Received bytes are cut into lines, and each line is either gathered as message
 * text or split into a command word and an argument. HandleCommand lets a script taken from the
 * peer replace, delay, split or suppress the answer that NaturalAnswer would give. Login, number
 * and text state belong to the Run() thread; other threads touch only m_bStop, the wake descriptor
 * and the socket shutdown.
 */
#include "testing/simulator_peer/simulator_session.h"
#include "platform/system_error.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>

#include "testing/simulator_peer/simulator_peer.h"

namespace simulator_peer {

namespace {

// A client that sends this much without a line end is not speaking the protocol.
constexpr std::size_t kMaxLine = 64 * 1024;

// Every line sent to the client ends in CR LF, whatever line end the client itself uses.
constexpr const char* kCrLf = "\r\n";

std::string Upper(std::string text) {
    // Going through unsigned char keeps std::toupper defined for bytes above 0x7F; upper-casing
    // lets "quit" and "Quit" both match QUIT.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Cuts `bytes` into `count` pieces of about equal size (at least one byte each).
std::vector<std::string> Cut(const std::string& bytes, std::size_t count) {
    // Clamped to 1..size so that no piece is empty: a count of 0 gives one piece, and 20 pieces of
    // 10 bytes become 10. Empty input still yields one empty piece.
    count = std::clamp<std::size_t>(count, 1, std::max<std::size_t>(bytes.size(), 1));
    std::vector<std::string> pieces;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The first size % count pieces take one extra byte: 10 bytes in 3 pieces gives 4, 3 and
        // 3.
        std::size_t size = bytes.size() / count + (i < bytes.size() % count ? 1 : 0);
        pieces.push_back(bytes.substr(offset, size));
        offset += size;
    }
    return pieces;
}

}  // namespace

SimulatorSession::SimulatorSession(SimulatorPeer& peer, int id, PeerSocket socket)
    : m_Peer(peer), m_nId(id), m_Socket(std::move(socket)) {
    // Non-blocking, so DrainWake never waits on an empty counter. If eventfd fails, the descriptor
    // stays negative and poll ignores that entry.
    m_nWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Answers are sent in small, timed segments; turning off Nagle's algorithm keeps each one from
    // being held back to join the next.
    m_Socket.SetNoDelay();
}

SimulatorSession::~SimulatorSession() {
    if (m_nWakeFd >= 0) {
        ::close(m_nWakeFd);
    }
}

void SimulatorSession::Wake() {
    std::uint64_t one = 1;
    if (m_nWakeFd >= 0) {
        // Adds 1 to the eventfd counter, which makes it readable so that a poll in Run() or
        // Pause() returns.
        [[maybe_unused]] ssize_t ignored = ::write(m_nWakeFd, &one, sizeof(one));
    }
}

void SimulatorSession::RequestStop() {
    // Set before waking, so the woken thread finds the flag when it checks after poll returns.
    m_bStop = true;
    Wake();
}

void SimulatorSession::Hangup() {
    // Shut down rather than close: the descriptor stays valid until the thread has been joined.
    m_Socket.ShutdownBoth();
    RequestStop();
}

void SimulatorSession::DrainWake() {
    std::uint64_t count = 0;
    // One read returns the whole counter and resets it to zero, so any number of Wake calls is
    // consumed at once.
    [[maybe_unused]] ssize_t ignored = ::read(m_nWakeFd, &count, sizeof(count));
}

void SimulatorSession::Log(const std::string& text) {
    m_Peer.Log("connection " + std::to_string(m_nId) + ": " + text);
}

void SimulatorSession::Run() {
    Log("opened");
    while (!m_bStop) {
        // Deliveries go only to a session logged in with an account that may receive them. They
        // are sent before each poll, so queued lines need not wait for client input.
        if (m_bMayReceive && !SendDeliveries()) {
            break;
        }
        pollfd entries[2] = {{m_Socket.Fd(), POLLIN, 0}, {m_nWakeFd, POLLIN, 0}};
        // No timeout: only socket activity or a Wake ends the wait.
        int result = ::poll(entries, 2, -1);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            Log("poll failed: " + SystemErrorText(errno));
            break;
        }
        // Emptied first, or the readable eventfd would make every later poll return at once.
        if (entries[1].revents != 0) {
            DrainWake();
        }
        // Checked again after the wait, so a stop requested while blocked ends the loop without
        // reading.
        if (m_bStop) {
            break;
        }
        // Hangup and error events also land here; ReadAndHandle then sees end of stream or a
        // failure and closes.
        if (entries[0].revents != 0 && ReadAndHandle() == Step::kClose) {
            break;
        }
    }
    // Shut down here as well, so the client sees the close when the loop ended for a stop or a
    // failed send.
    m_Socket.ShutdownBoth();
    // The peer learns whether the client can be taken to have read everything it was sent.
    m_Peer.NoteSessionEnded(m_nId, m_bClientReadAll);
    Log("closed");
    m_bFinished = true;  // last: the peer may join and delete the session from now on
}

SimulatorSession::Step SimulatorSession::ReadAndHandle() {
    // A zero timeout only takes what poll found waiting; the loop below looks for whole lines in
    // m_Input, where the bytes gather.
    long received = m_Socket.ReceiveSome(m_Input, std::chrono::milliseconds(0));
    if (received < 0) {
        // A broken connection: a client that closes with bytes it has not read resets it, so what
        // it was sent may never have been read.
        Log("connection broken: " + SystemErrorText(errno));
        m_bClientReadAll = false;
        return Step::kClose;
    }
    if (received == 0) {
        return Step::kClose;  // the client closed in order, having read what it was sent
    }
    std::size_t end;
    // Whole lines are handled in order; a trailing part without a line end stays in m_Input for
    // the next read.
    while ((end = m_Input.find('\n')) != std::string::npos) {
        std::string raw = m_Input.substr(0, end + 1);
        m_Input.erase(0, end + 1);
        if (HandleLine(raw) == Step::kClose) {
            return Step::kClose;
        }
    }
    // Only the unterminated remainder is measured, so many short lines in one read never trip
    // this.
    if (m_Input.size() > kMaxLine) {
        Log("line too long, closing");
        // Sent with a one-second limit and its result ignored, because the session closes either
        // way.
        m_Socket.SendAll(std::string("-ERR line too long") + kCrLf, std::chrono::milliseconds(1000));
        return Step::kClose;
    }
    return Step::kGoOn;
}

SimulatorSession::Step SimulatorSession::HandleLine(const std::string& raw_line) {
    // raw_line always ends in '\n', so dropping that byte and then one '\r' accepts both LF and CR
    // LF clients.
    std::string line = raw_line.substr(0, raw_line.size() - 1);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    m_Peer.RecordLine(line);
    if (m_bInText) {
        if (line != ".") {
            // The text keeps its raw line ends, exactly as the client sent them.
            m_Text += raw_line;
            return Step::kGoOn;
        }
        // The line end before the full stop closes the text; it is not part of it.
        if (!m_Text.empty() && m_Text.back() == '\n') {
            m_Text.pop_back();
            if (!m_Text.empty() && m_Text.back() == '\r') {
                m_Text.pop_back();
            }
        }
        // The closing full stop goes through HandleCommand, so a script can target it like any
        // other word.
        return HandleCommand(kPeerCommandTextEnd, "");
    }
    std::size_t space = line.find(' ');
    // Without a space, the whole line is the word and the argument is empty; "mobile 123" gives
    // MOBILE and "123".
    std::string word = Upper(line.substr(0, space));
    std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
    return HandleCommand(word, argument);
}

std::string SimulatorSession::NaturalAnswer(const std::string& word, const std::string& argument,
                                            bool apply) {
    // Checked in a fixed order. USER, PASS and QUIT work at any time, unknown words are refused
    // next, and a text end is answered even without a login. MOBILE needs a login, and MESSAGE
    // needs a number as well. PASS consults CheckLogin even when apply is false.
    if (word == kPeerCommandUser) {
        if (apply) {
            // A new USER starts a new login; the name is checked together with the password.
            m_PendingUser = argument;
            m_User.clear();
            m_bLoggedIn = false;
            m_bMayReceive = false;
            // Tells the peer that this session is no longer logged in.
            m_Peer.NoteLogin(m_nId, false, false);
        }
        return "+OK send PASS";
    }
    if (word == kPeerCommandPass) {
        bool may_receive = false;
        if (m_PendingUser.empty()) {
            return "-ERR send USER first";
        }
        // may_receive is filled by the peer and decides whether this session is later sent the
        // queued lines.
        if (!m_Peer.CheckLogin(m_PendingUser, argument, &may_receive)) {
            return "-ERR login refused";
        }
        if (apply) {
            m_User = m_PendingUser;
            m_bLoggedIn = true;
            m_bMayReceive = may_receive;
        }
        return "+OK logged in";
    }
    if (word == "QUIT") {
        return "+OK bye";
    }
    if (word != kPeerCommandMobile && word != kPeerCommandMessage && word != kPeerCommandTextEnd) {
        return "-ERR unknown command";
    }
    if (word == kPeerCommandTextEnd) {
        if (apply) {
            // The next message starts with a new MOBILE.
            m_bInText = false;
            m_bHaveNumber = false;
        }
        return "+OK message accepted";
    }
    if (!m_bLoggedIn) {
        return "-ERR not logged in";
    }
    if (word == kPeerCommandMobile) {
        if (apply) {
            m_Number = argument;
            m_bHaveNumber = true;
        }
        return "+OK";
    }
    if (!m_bHaveNumber) {
        return "-ERR send MOBILE first";
    }
    if (apply) {
        m_bInText = true;
        m_Text.clear();
    }
    return "+OK send the text and end it with a line holding a single full stop";
}

SimulatorSession::Step SimulatorSession::HandleCommand(const std::string& word, const std::string& argument) {
    PeerAnswerScript script = m_Peer.TakeScript(word);
    // A refused number turns only an unscripted MOBILE into an error.
    if (script.kind == PeerAnswerScript::kNormal && word == kPeerCommandMobile &&
        m_Peer.IsRefusedNumber(argument)) {
        script.kind = PeerAnswerScript::kError;
        script.error_line = "-ERR number refused";
    }
    const bool text_end = word == kPeerCommandTextEnd;
    if (script.kind == PeerAnswerScript::kClose) {
        Log("closing on " + word + " as scripted");
        // A close in the middle of a text still records the message, as not accepted and with no
        // answer.
        if (text_end) {
            RecordMessage(false, "");
        }
        return Step::kClose;
    }
    const bool normal = script.kind == PeerAnswerScript::kNormal;
    // The effect is taken only with the protocol's own, positive answer.
    std::string answer = NaturalAnswer(word, argument, false);
    // Only the first three characters decide: "+OK logged in" is positive, while "-ERR ..." is
    // not.
    const bool positive = answer.compare(0, 3, "+OK") == 0;
    // Example: a scripted error on PASS sends the script's line and leaves the session logged out,
    // even with good credentials.
    if (normal && positive) {
        NaturalAnswer(word, argument, true);
    } else if (text_end) {
        // The text has been read in full whatever the answer.
        m_bInText = false;
        m_bHaveNumber = false;
    }
    if (!normal) {
        // A silent script leaves the status line empty, so SendAnswer sends only the script's
        // extra lines.
        answer = script.kind == PeerAnswerScript::kError ? script.error_line : "";
    }
    if (text_end) {
        RecordMessage(normal && positive, answer);
    }
    if (word == kPeerCommandPass && normal && positive) {
        Log("logged in as " + m_User + (m_bMayReceive ? " (is sent the queued lines)" : ""));
    }
    if (script.kind == PeerAnswerScript::kSilent) {
        Log("no answer to " + word + " as scripted");
    }
    // A stop during the delay ends the session without an answer.
    if (script.delay.count() > 0 && !Pause(script.delay)) {
        return Step::kClose;
    }
    if (!SendAnswer(script, answer)) {
        Log("answer could not be sent");
        return Step::kClose;
    }
    if (word == kPeerCommandPass && normal && positive) {
        // Only now: a queued line must not overtake the login answer.
        m_Peer.NoteLogin(m_nId, true, m_bMayReceive);
    }
    // A scripted answer to QUIT keeps the connection open.
    return word == "QUIT" && normal ? Step::kClose : Step::kGoOn;
}

void SimulatorSession::RecordMessage(bool accepted, const std::string& answer) {
    PeerMessage message;
    message.session = m_nId;
    message.user = m_User;
    message.number = m_Number;
    message.text = m_Text;
    message.accepted = accepted;
    message.answer = answer;
    Log("message to " + m_Number + " (" + std::to_string(m_Text.size()) + " bytes) " +
        (accepted ? "accepted" : "not accepted"));
    // Cleared only after the copy, so the next message starts empty.
    m_Text.clear();
    m_Peer.RecordMessage(message);
}

// Joins the script's lines before, the status line unless it is empty, and the lines after, each
// with CR LF. The result is sent one segment per line or cut into script.segments pieces.
bool SimulatorSession::SendAnswer(const PeerAnswerScript& script, const std::string& status_line) {
    std::vector<std::string> lines;
    for (const std::string& line : script.lines_before) {
        lines.push_back(line + kCrLf);
    }
    if (!status_line.empty()) {
        lines.push_back(status_line + kCrLf);
    }
    for (const std::string& line : script.lines_after) {
        lines.push_back(line + kCrLf);
    }
    if (lines.empty()) {
        return true;
    }
    if (script.segment_per_line) {
        return SendSegments(lines, script.segment_pause);
    }
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
    }
    return SendSegments(Cut(bytes, script.segments), script.segment_pause);
}

bool SimulatorSession::SendSegments(const std::vector<std::string>& segments,
                                    std::chrono::milliseconds pause) {
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // The pause falls between segments and never before the first; a stop during it abandons
        // the rest.
        if (i > 0 && !Pause(pause)) {
            return false;
        }
        // Recorded first, so whoever has read a segment finds it in the record.
        m_Peer.RecordSent(segments[i]);
        // Each segment is bounded by the peer's send_limit; after a failure, the remaining
        // segments are not sent.
        if (!m_Socket.SendAll(segments[i], m_Peer.m_Options.send_limit)) {
            return false;
        }
    }
    return true;
}

bool SimulatorSession::ClientHasClosed() const {
    pollfd entry{m_Socket.Fd(), POLLRDHUP, 0};
    // With a zero timeout this only looks. POLLHUP and POLLERR are reported without being asked
    // for, so a broken connection also counts as closed.
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool SimulatorSession::SendDeliveries() {
    std::vector<std::string> segments;
    // Nothing goes to a client that has already closed: it would never read it.
    while (!m_bStop && !ClientHasClosed() && m_Peer.TakeDelivery(m_nId, &segments)) {
        if (!SendSegments(segments, m_Peer.m_Options.segment_pause)) {
            Log("delivery could not be sent");
            m_bClientReadAll = false;
            return false;
        }
        // Reported only after every segment of the delivery has been written.
        m_Peer.NoteDelivered(segments);
    }
    return true;
}

bool SimulatorSession::Pause(std::chrono::milliseconds span) {
    // The deadline is fixed once, so wakes that cut a poll short do not lengthen the pause.
    const auto end = std::chrono::steady_clock::now() + span;
    for (;;) {
        if (m_bStop) {
            return false;
        }
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return true;
        }
        pollfd entry{m_nWakeFd, POLLIN, 0};
        // A wake without a stop only shortens this poll; the loop then recomputes what is left and
        // waits again.
        if (::poll(&entry, 1, static_cast<int>(left.count())) > 0) {
            DrainWake();  // the main loop looks at the queue again anyway
        }
    }
}

}  // namespace simulator_peer

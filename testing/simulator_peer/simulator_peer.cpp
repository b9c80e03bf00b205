#include "testing/simulator_peer/simulator_peer.h"
#include "platform/system_error.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "testing/simulator_peer/simulator_session.h"

namespace simulator_peer {

namespace {

// How often the accept thread clears away connections that have ended.
constexpr int kReapIntervalMs = 200;

std::string JoinSegments(const std::vector<std::string>& segments) {
    std::string bytes;
    for (const std::string& segment : segments) {
        bytes += segment;
    }
    return bytes;
}

}  // namespace

SimulatorPeer::SimulatorPeer(SimulatorPeerOptions options) : m_Options(std::move(options)) {}

SimulatorPeer::~SimulatorPeer() {
    Stop();
}

bool SimulatorPeer::Start(std::string* error) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_bStarted) {
        if (error != nullptr) {
            *error = "already started";
        }
        return false;
    }
    m_Listener = PeerSocket::ListenLoopback(m_Options.port, error);
    if (!m_Listener.IsOpen()) {
        return false;
    }
    m_nStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_nStopFd < 0) {
        if (error != nullptr) {
            *error = "eventfd: " + SystemErrorText(errno);
        }
        m_Listener.Close();
        return false;
    }
    m_nPort = m_Listener.LocalPort();
    m_bStarted = true;
    m_AcceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

void SimulatorPeer::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (!m_bStarted || m_bStopping) {
            return;
        }
        m_bStopping = true;
    }
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(m_nStopFd, &one, sizeof(one));
    if (m_AcceptThread.joinable()) {
        m_AcceptThread.join();
    }
    std::vector<SessionSlot> sessions;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (SessionSlot& slot : m_Sessions) {
            slot.session->Hangup();  // also ends a send to a client that does not read
        }
        sessions.swap(m_Sessions);
    }
    for (SessionSlot& slot : sessions) {
        slot.thread.join();
    }
    sessions.clear();
    m_Listener.Close();
    ::close(m_nStopFd);
    m_nStopFd = -1;
}

std::uint16_t SimulatorPeer::Port() const {
    return m_nPort;
}

void SimulatorPeer::AcceptLoop() {
    int next_id = 1;
    for (;;) {
        pollfd entries[2] = {{m_Listener.Fd(), POLLIN, 0}, {m_nStopFd, POLLIN, 0}};
        int result = ::poll(entries, 2, kReapIntervalMs);
        if (result < 0 && errno != EINTR) {
            Log("poll failed: " + SystemErrorText(errno));
            return;
        }
        if (entries[1].revents != 0) {
            return;
        }
        ReapFinishedSessions();
        if (result <= 0 || entries[0].revents == 0) {
            continue;
        }
        PeerSocket client(::accept4(m_Listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.IsOpen()) {
            Log("accept failed: " + SystemErrorText(errno));
            continue;
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        SessionSlot slot;
        slot.session = std::make_unique<SimulatorSession>(*this, next_id++, std::move(client));
        ++m_nConnections;
        ++m_nOpen;
        SimulatorSession* session = slot.session.get();
        slot.thread = std::thread([session] { session->Run(); });
        m_Sessions.push_back(std::move(slot));
        m_Changed.notify_all();
    }
}

void SimulatorPeer::ReapFinishedSessions() {
    std::vector<SessionSlot> finished;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (auto it = m_Sessions.begin(); it != m_Sessions.end();) {
            if (it->session->IsFinished()) {
                finished.push_back(std::move(*it));
                it = m_Sessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (SessionSlot& slot : finished) {
        slot.thread.join();
    }
}

void SimulatorPeer::WakeSessions() {
    for (SessionSlot& slot : m_Sessions) {
        slot.session->Wake();
    }
}

void SimulatorPeer::Log(const std::string& line) {
    if (m_Options.on_log) {
        m_Options.on_log(line);
    }
}

// Scripts

void SimulatorPeer::Script(const PeerAnswerScript& script, int count, const std::string& command) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (count < 0) {
        m_Scripts.push_back({script, command, true});
        return;
    }
    for (int i = 0; i < count; ++i) {
        m_Scripts.push_back({script, command, false});
    }
}

void SimulatorPeer::AnswerWithError(const std::string& error_line, int count, const std::string& command) {
    PeerAnswerScript script;
    script.kind = PeerAnswerScript::kError;
    script.error_line = error_line;
    Script(script, count, command);
}

void SimulatorPeer::StaySilent(int count, const std::string& command) {
    PeerAnswerScript script;
    script.kind = PeerAnswerScript::kSilent;
    Script(script, count, command);
}

void SimulatorPeer::SplitAnswer(std::size_t segments, int count, const std::string& command) {
    PeerAnswerScript script;
    script.segments = segments;
    script.segment_pause = m_Options.segment_pause;
    Script(script, count, command);
}

void SimulatorPeer::CloseOn(const std::string& command) {
    PeerAnswerScript script;
    script.kind = PeerAnswerScript::kClose;
    Script(script, 1, command);
}

void SimulatorPeer::AnswerLate(std::chrono::milliseconds delay, int count, const std::string& command) {
    PeerAnswerScript script;
    script.delay = delay;
    Script(script, count, command);
}

void SimulatorPeer::AnswerWithSurplus(const std::vector<std::string>& lines, int count,
                                      const std::string& command) {
    PeerAnswerScript script;
    script.lines_after = lines;
    script.segment_per_line = true;
    script.segment_pause = m_Options.segment_pause;
    Script(script, count, command);
}

void SimulatorPeer::RefuseNumber(const std::string& number) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_RefusedNumbers.insert(number);
}

bool SimulatorPeer::IsRefusedNumber(const std::string& number) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_RefusedNumbers.count(number) > 0;
}

void SimulatorPeer::ClearScripts() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Scripts.clear();
}

PeerAnswerScript SimulatorPeer::TakeScript(const std::string& command) {
    std::lock_guard<std::mutex> lock(m_Lock);
    for (auto it = m_Scripts.begin(); it != m_Scripts.end(); ++it) {
        if (it->command.empty() || it->command == command) {
            PeerAnswerScript script = it->script;
            if (!it->repeatsForever) {
                m_Scripts.erase(it);
            }
            return script;
        }
    }
    return {};
}

// Receiving side

void SimulatorPeer::Deliver(const std::string& line) {
    DeliverSegments({line + "\r\n"});
}

void SimulatorPeer::DeliverTogether(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line + "\r\n";
    }
    DeliverSegments({bytes});
}

void SimulatorPeer::DeliverSegments(const std::vector<std::string>& segments) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Deliveries.push_back(segments);
    WakeSessions();
}

std::size_t SimulatorPeer::PendingDeliveries() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Deliveries.size();
}

void SimulatorPeer::DisconnectAll() {
    std::lock_guard<std::mutex> lock(m_Lock);
    for (SessionSlot& slot : m_Sessions) {
        slot.session->Hangup();
    }
}

bool SimulatorPeer::TakeDelivery(int session, std::vector<std::string>* segments) {
    std::lock_guard<std::mutex> lock(m_Lock);
    // The connection logged in first gets everything, so lines never spread over two receivers.
    if (m_Deliveries.empty() || m_Receivers.empty() || *m_Receivers.begin() != session) {
        return false;
    }
    *segments = std::move(m_Deliveries.front());
    m_Deliveries.pop_front();
    return true;
}

void SimulatorPeer::NoteDelivered(const std::vector<std::string>& segments) {
    std::string bytes = JoinSegments(segments);
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Delivered.push_back(bytes);
    m_Changed.notify_all();
}

// Records

bool SimulatorPeer::CheckLogin(const std::string& user, const std::string& password, bool* may_receive) {
    if (user == m_Options.user && password == m_Options.password) {
        *may_receive = m_Options.delivery_user.empty();
        return true;
    }
    if (!m_Options.delivery_user.empty() && user == m_Options.delivery_user &&
        password == m_Options.delivery_password) {
        *may_receive = true;
        return true;
    }
    return false;
}

void SimulatorPeer::NoteLogin(int session, bool logged_in, bool may_receive) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (logged_in) {
        ++m_nLogins;
    }
    if (logged_in && may_receive) {
        m_Receivers.insert(session);
    } else {
        m_Receivers.erase(session);
    }
    m_Changed.notify_all();
}

void SimulatorPeer::NoteSessionEnded(int session) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Receivers.erase(session) > 0) {
        WakeSessions();  // another receiver may take over the queue
    }
    --m_nOpen;
    m_Changed.notify_all();
}

void SimulatorPeer::RecordLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Lines.push_back(line);
    m_Changed.notify_all();
}

void SimulatorPeer::RecordMessage(const PeerMessage& message) {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Messages.push_back(message);
        m_Changed.notify_all();
    }
    if (m_Options.on_message) {
        m_Options.on_message(message);
    }
}

void SimulatorPeer::RecordSent(const std::string& segment) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_SentSegments.push_back(segment);
    m_Changed.notify_all();
}

std::vector<std::string> SimulatorPeer::Lines() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Lines;
}

std::vector<PeerMessage> SimulatorPeer::Messages() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Messages;
}

std::vector<std::string> SimulatorPeer::Delivered() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Delivered;
}

std::vector<std::string> SimulatorPeer::SentSegments() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_SentSegments;
}

int SimulatorPeer::ConnectionCount() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nConnections;
}

int SimulatorPeer::OpenConnections() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nOpen;
}

int SimulatorPeer::LoginCount() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nLogins;
}

bool SimulatorPeer::WaitUntil(std::chrono::milliseconds limit, const std::function<bool()>& reached) const {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, limit, reached);
}

bool SimulatorPeer::WaitForMessages(std::size_t count, std::chrono::milliseconds limit) const {
    return WaitUntil(limit, [&] { return m_Messages.size() >= count; });
}

bool SimulatorPeer::WaitForLines(std::size_t count, std::chrono::milliseconds limit) const {
    return WaitUntil(limit, [&] { return m_Lines.size() >= count; });
}

bool SimulatorPeer::WaitForLogins(int count, std::chrono::milliseconds limit) const {
    return WaitUntil(limit, [&] { return m_nLogins >= count; });
}

bool SimulatorPeer::WaitForDelivered(std::size_t count, std::chrono::milliseconds limit) const {
    return WaitUntil(limit, [&] { return m_Delivered.size() >= count; });
}

bool SimulatorPeer::WaitForSent(const std::string& segment, std::size_t count,
                                std::chrono::milliseconds limit) const {
    return WaitUntil(limit, [&] {
        return static_cast<std::size_t>(std::count(m_SentSegments.begin(), m_SentSegments.end(), segment)) >=
               count;
    });
}

bool SimulatorPeer::WaitForOpenConnections(int count, std::chrono::milliseconds limit) const {
    return WaitUntil(limit, [&] { return m_nOpen == count; });
}

}  // namespace simulator_peer

/*
 * Implements the scripted loopback message-centre peer. Session threads call back into it to take
 * answer scripts and delivery items and to record what they received and sent, while the test
 * thread queues scripts and deliveries and waits on counts. All shared state sits behind m_Lock,
 * and each change a waiter may look for is followed by m_Changed.notify_all(). A taken delivery
 * item moves from m_Deliveries into the taking connection's m_InFlight list; only when that
 * connection ends is it dropped or put back at the front of the queue. The on_message callback and
 * the requeue log line run after m_Lock is released.
 */
#include "testing/simulator_peer/simulator_peer.h"

#include <algorithm>
#include <memory>

#include "testing/simulator_peer/simulator_session.h"

namespace simulator_peer {

namespace {

std::string JoinSegments(const std::vector<std::string>& segments) {
    std::string bytes;
    for (const std::string& segment : segments) {
        bytes += segment;
    }
    return bytes;
}

// A backlog of a few connections: a test opens one or two at a time.
constexpr int kListenBacklog = 16;

}  // namespace

SimulatorPeer::SimulatorPeer(SimulatorPeerOptions options)
    : LoopbackServer(options.port, kListenBacklog, options.on_log), m_Options(std::move(options)) {}

// Stopping here joins the session threads while this object's members still exist; those threads
// call back into the peer, and the base destructor runs only after the members are gone.
SimulatorPeer::~SimulatorPeer() {
    Stop();
}

// Each accepted connection becomes a SimulatorSession owning the descriptor; WakeSessions relies
// on this when it casts.
std::unique_ptr<test_peers::LoopbackConnection> SimulatorPeer::NewConnection(int id, int fd) {
    return std::make_unique<SimulatorSession>(*this, id, PeerSocket(fd));
}

void SimulatorPeer::WakeSessions() {
    ForEachConnection([](test_peers::LoopbackConnection& session) {
        static_cast<SimulatorSession&>(session).Wake();  // every connection of this peer is a session
    });
}

// Scripts

void SimulatorPeer::Script(const PeerAnswerScript& script, int count, const std::string& command) {
    // A count of 0 queues nothing; a negative count queues a single entry that TakeScript never
    // removes.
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

// Takes the first queued entry whose command is empty or equal to `command`, so order of queuing
// decides. A forever entry stays in place and therefore also shadows every later entry it matches.
// When nothing matches, a default script (kNormal, one segment) is returned.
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
    // Sessions are woken under the lock so a waiting receiver looks at the queue after this item
    // is in it.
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
    ForEachConnection([](test_peers::LoopbackConnection& session) { session.Hangup(); });
}

// std::set keeps ids sorted, so only the lowest-numbered receiving connection takes items; with
// receivers {3, 5}, session 5 always gets false. The item is copied into m_InFlight so it can be
// requeued if this connection ends without reading it.
bool SimulatorPeer::TakeDelivery(int session, std::vector<std::string>* segments) {
    std::lock_guard<std::mutex> lock(m_Lock);
    // The connection logged in first gets everything, so lines never spread over two receivers.
    if (m_Deliveries.empty() || m_Receivers.empty() || *m_Receivers.begin() != session) {
        return false;
    }
    *segments = std::move(m_Deliveries.front());
    m_Deliveries.pop_front();
    m_InFlight[session].push_back(*segments);
    return true;
}

void SimulatorPeer::NoteDelivered(const std::vector<std::string>& segments) {
    // The segments are joined before the lock is taken, keeping the locked part short.
    std::string bytes = JoinSegments(segments);
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Delivered.push_back(bytes);
    m_Changed.notify_all();
}

// Records

bool SimulatorPeer::CheckLogin(const std::string& user, const std::string& password, bool* may_receive) {
    // With delivery_user empty the main account may receive; when it is set the main account only
    // sends. If both accounts share name and password, the first branch wins and may_receive is
    // false.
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
    // Every successful login adds one to the count, even a second login on the same connection; a
    // failed login removes the connection from the receivers.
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

// Requeued items go to the front in their original order, ahead of items queued meanwhile: in
// flight [A, B] with queue [C] gives [A, B, C]. Waking lets the next receiver, now possibly the
// lowest id, take them.
void SimulatorPeer::NoteSessionEnded(int session, bool took_deliveries) {
    std::size_t queued_again = 0;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        bool wake = m_Receivers.erase(session) > 0;  // another receiver may take over the queue
        auto in_flight = m_InFlight.find(session);
        if (in_flight != m_InFlight.end()) {
            if (!took_deliveries) {
                queued_again = in_flight->second.size();
                m_Deliveries.insert(m_Deliveries.begin(), in_flight->second.begin(), in_flight->second.end());
                wake = wake || queued_again > 0;
            }
            m_InFlight.erase(in_flight);
        }
        if (wake) {
            WakeSessions();
        }
        NoteConnectionClosed();
    }
    if (queued_again > 0) {
        Log("connection " + std::to_string(session) + ": " + std::to_string(queued_again) +
            " delivery item(s) not read by the client, queued again");
    }
}

void SimulatorPeer::RecordLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_Lock);
    ++m_nLines;
    if (m_Options.keep_records) {
        m_Lines.push_back(line);
        m_Changed.notify_all();
    } else if (Reaches(m_LineTargets, m_nLines)) {
        m_Changed.notify_all();
    }
}

void SimulatorPeer::RecordMessage(const PeerMessage& message) {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        ++m_nMessages;
        if (m_Options.keep_records) {
            m_Messages.push_back(message);
        }
        if (message.accepted) {
            m_AcceptedNumbers.insert(message.number);
        }
        if (m_Options.keep_records || Reaches(m_MessageTargets, m_nMessages) ||
            Reaches(m_AcceptedTargets, m_AcceptedNumbers.size())) {
            m_Changed.notify_all();
        }
    }
    // Called outside m_Lock, since std::mutex is not recursive and a callback that calls back into
    // the peer would otherwise deadlock.
    if (m_Options.on_message) {
        m_Options.on_message(message);
    }
}

void SimulatorPeer::RecordSent(const std::string& segment) {
    if (!m_Options.keep_records) {
        return;  // no count is asked of segments; nobody waits on them
    }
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

std::size_t SimulatorPeer::MessageCount() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nMessages;
}

std::size_t SimulatorPeer::AcceptedNumberCount() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_AcceptedNumbers.size();
}

std::vector<std::string> SimulatorPeer::Delivered() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Delivered;
}

std::vector<std::string> SimulatorPeer::SentSegments() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_SentSegments;
}

int SimulatorPeer::LoginCount() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nLogins;
}

bool SimulatorPeer::WaitForMessages(std::size_t count, std::chrono::milliseconds limit) const {
    return WaitForCount(m_MessageTargets, count, limit, [&] { return m_nMessages >= count; });
}

bool SimulatorPeer::WaitForAcceptedNumbers(std::size_t count, std::chrono::milliseconds limit) const {
    return WaitForCount(m_AcceptedTargets, count, limit, [&] { return m_AcceptedNumbers.size() >= count; });
}

bool SimulatorPeer::WaitForLines(std::size_t count, std::chrono::milliseconds limit) const {
    return WaitForCount(m_LineTargets, count, limit, [&] { return m_nLines >= count; });
}

// Erasing the iterator returned by insert removes only this caller's entry, so another waiter's
// equal target stays in the multiset. The target is noted before waiting so a record that arrives
// in between still wakes this waiter.
bool SimulatorPeer::WaitForCount(std::multiset<std::size_t>& targets, std::size_t count,
                                 std::chrono::milliseconds limit,
                                 const std::function<bool()>& reached) const {
    std::multiset<std::size_t>::iterator target;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        target = targets.insert(count);
    }
    const bool done = WaitUntil(limit, reached);
    std::lock_guard<std::mutex> lock(m_Lock);
    targets.erase(target);
    return done;
}

// Compares with the smallest target only, the first one any waiter can reach: targets {5, 10} and
// value 5 give true.
bool SimulatorPeer::Reaches(const std::multiset<std::size_t>& targets, std::size_t value) {
    return !targets.empty() && value >= *targets.begin();
}

// Needs no targets, because NoteLogin notifies on every change.
bool SimulatorPeer::WaitForLogins(int count, std::chrono::milliseconds limit) const {
    return WaitUntil(limit, [&] { return m_nLogins >= count; });
}

bool SimulatorPeer::WaitForDelivered(std::size_t count, std::chrono::milliseconds limit) const {
    return WaitUntil(limit, [&] { return m_Delivered.size() >= count; });
}

// Counts equal segments in the record; with keep_records false RecordSent keeps nothing and this
// can only time out when count is above 0.
bool SimulatorPeer::WaitForSent(const std::string& segment, std::size_t count,
                                std::chrono::milliseconds limit) const {
    return WaitUntil(limit, [&] {
        return static_cast<std::size_t>(std::count(m_SentSegments.begin(), m_SentSegments.end(), segment)) >=
               count;
    });
}

}  // namespace simulator_peer

// simulator_peer.h: the loopback counterpart of the simulator channel, for tests and the demo.
//
// It plays the message centre: a sending channel logs in ("USER", "PASS") and hands over each message
// as "MOBILE <number>", "MESSAGE", then the text and a line holding a single full stop, and every
// command gets a status line ("+OK ..." or "-ERR ..."); a receiving channel logs in the same way and
// is then sent the queued "number:text" lines. Everything received is recorded, and a test can script
// the answers (errors, silence, answers in pieces, a dropped connection).
//
// The peer keeps real time on purpose: tests may put a fake clock under the code they test, and the
// other end of the wire must not move with it.
//
// Everything in testing/simulator_peer lives in namespace simulator_peer, so that no name of a test
// peer can meet a name of the system in a test program.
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
#include <unordered_set>
#include <vector>

#include "testing/loopback_server/loopback_server.h"

namespace simulator_peer {

// Command words as the peer matches them (upper case). The end of a message text, the line holding a
// single full stop, counts as the command ".".
inline constexpr const char* kPeerCommandUser = "USER";
inline constexpr const char* kPeerCommandPass = "PASS";
inline constexpr const char* kPeerCommandMobile = "MOBILE";
inline constexpr const char* kPeerCommandMessage = "MESSAGE";
inline constexpr const char* kPeerCommandTextEnd = ".";

// How the peer answers one command. The default answers as the protocol says, in one segment.
struct PeerAnswerScript {
    enum Kind {
        kNormal,  // the protocol's own answer
        kError,   // `error_line` instead; the command has no effect
        kSilent,  // no answer at all and no effect; the connection stays open
        kClose,   // the connection is closed on receipt, without an answer and without effect
    };
    Kind kind = kNormal;
    std::string error_line = "-ERR scripted failure";  // without line end
    // Lines sent before the status line (without line ends), e.g. "110 notice": not status lines,
    // so a client must skip them.
    std::vector<std::string> lines_before;
    // The answer's bytes (the lines before and the status line) go out in this many segments of
    // about equal size, `segment_pause` apart; more segments than bytes means one byte each.
    std::size_t segments = 1;
    // Each line in a segment of its own instead (`segments` is then not used).
    bool segment_per_line = false;
    std::chrono::milliseconds segment_pause{20};
    // Real time the peer waits before it starts to answer (an answer that comes late).
    std::chrono::milliseconds delay{0};
    // Status lines sent after the answer (without line ends): answers to no command at all.
    std::vector<std::string> lines_after;
};

// One complete message as the peer received it.
struct PeerMessage {
    int session = 0;        // connection number, from 1, in order of acceptance
    std::string user;       // the account the connection logged in with
    std::string number;     // as given with "MOBILE"
    std::string text;       // the bytes between the "MESSAGE" answer and the closing CR LF "." CR LF
    bool accepted = false;  // answered with "+OK"
    std::string answer;     // the status line sent for it, "" when none was sent
};

struct SimulatorPeerOptions {
    std::uint16_t port = 0;  // 0: any free port (read it back with Port())
    std::string user = "simulator";
    std::string password = "simulator";
    // A second account, optional. When set, only connections logged in with it are sent the queued
    // lines, so one peer can serve a sending and a receiving channel at once; when empty, any logged-in
    // connection may be sent them (the one logged in first).
    std::string delivery_user;
    std::string delivery_password;
    // Pause between the segments of a split answer or delivery that leaves the pause to the peer.
    std::chrono::milliseconds segment_pause{20};
    // Time limit for handing bytes to a client that does not read.
    std::chrono::milliseconds send_limit{5000};
    // False for long runs that need only the counts: lines, messages and written segments are counted
    // but not kept (Lines, Messages and SentSegments stay empty, WaitForSent finds nothing), so the
    // peer's memory does not grow with the messages it takes. The accepted numbers are still kept.
    bool keep_records = true;
    // Options that keep counts only (keep_records false), for long runs.
    static SimulatorPeerOptions CountsOnly() {
        SimulatorPeerOptions options;
        options.keep_records = false;
        return options;
    }
    // Called on a connection's thread after each complete message, and with one line of activity
    // (connections, logins, messages, deliveries; never a password). Either may be empty.
    std::function<void(const PeerMessage&)> on_message;
    std::function<void(const std::string&)> on_log;
};

class SimulatorSession;

// Owned by a test or by the peer program's main. Owns, through its base, the listening socket, one
// thread that accepts connections and one thread per connection. Every public call is safe from any
// thread. Not copyable.
//
// From the base: Start (listens on 127.0.0.1; false, with the reason in `error`, when it cannot),
// Stop (closes every connection and the listener and joins all threads; safe to call twice), Port,
// ConnectionCount, OpenConnections and WaitForOpenConnections.
class SimulatorPeer : public test_peers::LoopbackServer {
public:
    explicit SimulatorPeer(SimulatorPeerOptions options = {});
    ~SimulatorPeer() override;  // stops

    // Scripts: each applies to one command, the next one received (on any connection) whose word is
    // `command` ("" matches any). Scripts are used in the order they were given; `count` copies are
    // queued, and a count below 0 applies to every such command from now on.
    void Script(const PeerAnswerScript& script, int count = 1, const std::string& command = "");
    void AnswerWithError(const std::string& error_line, int count = 1, const std::string& command = "");
    void StaySilent(int count = 1, const std::string& command = "");
    void SplitAnswer(std::size_t segments, int count = 1, const std::string& command = "");
    void CloseOn(const std::string& command = "");
    // The answer to the next such command comes only after `delay` of real time.
    void AnswerLate(std::chrono::milliseconds delay, int count = 1, const std::string& command = "");
    // The next such command gets its answer and then `lines` more status lines.
    void AnswerWithSurplus(const std::vector<std::string>& lines, int count = 1,
                           const std::string& command = "");
    void ClearScripts();
    // "MOBILE <number>" is answered "-ERR number refused" (without effect) from now on, on every
    // connection; a script for the command goes first.
    void RefuseNumber(const std::string& number);

    // Receiving side: lines queued here go, in order, to a logged-in connection (see delivery_user).
    // As a message centre redelivers what a receiver did not take, items written to a connection that
    // then ends without having read them (it resets the connection, or the writing failed) go back to
    // the front of the queue for the next receiver. A connection that closes in order has read them.
    void Deliver(const std::string& line);  // sent as line + CR LF, one segment
    // All the lines in one segment.
    void DeliverTogether(const std::vector<std::string>& lines);
    // Raw bytes in the given segments, `segment_pause` apart (for lines cut in pieces or malformed).
    void DeliverSegments(const std::vector<std::string>& segments);
    std::size_t PendingDeliveries() const;  // queued items not yet sent
    // Closes every open connection now (a peer that hangs up); the listener stays open.
    void DisconnectAll();

    // Records, in order of arrival.
    std::vector<std::string> Lines() const;  // every line received, without its line end
    std::vector<PeerMessage> Messages() const;
    // Counts without copying the record (for long runs).
    std::size_t MessageCount() const;
    std::size_t AcceptedNumberCount() const;     // distinct numbers with at least one accepted message
    std::vector<std::string> Delivered() const;  // every delivery item sent, its bytes joined
    // Every segment written, answers and deliveries; a segment is recorded just before it is written,
    // so one a client has read is always there.
    std::vector<std::string> SentSegments() const;
    int LoginCount() const;  // successful logins so far

    // Each waits at most `limit` of real time; true once the count was reached.
    bool WaitForMessages(std::size_t count, std::chrono::milliseconds limit) const;
    bool WaitForAcceptedNumbers(std::size_t count, std::chrono::milliseconds limit) const;
    bool WaitForLines(std::size_t count, std::chrono::milliseconds limit) const;
    bool WaitForLogins(int count, std::chrono::milliseconds limit) const;
    bool WaitForDelivered(std::size_t count, std::chrono::milliseconds limit) const;
    // True once `count` segments equal to `segment` have been written.
    bool WaitForSent(const std::string& segment, std::size_t count, std::chrono::milliseconds limit) const;

private:
    friend class SimulatorSession;
    struct ScriptEntry {
        PeerAnswerScript script;
        std::string command;
        bool repeatsForever = false;  // "forever" is a Qt macro
    };

    std::unique_ptr<test_peers::LoopbackConnection> NewConnection(int id, int fd) override;
    void WakeSessions();  // caller holds m_Lock
    // Waits as WaitUntil does, with `count` noted among `targets` meanwhile.
    bool WaitForCount(std::multiset<std::size_t>& targets, std::size_t count, std::chrono::milliseconds limit,
                      const std::function<bool()>& reached) const;
    static bool Reaches(const std::multiset<std::size_t>& targets, std::size_t value);

    // Called by sessions on their own threads.
    bool CheckLogin(const std::string& user, const std::string& password, bool* may_receive);
    bool IsRefusedNumber(const std::string& number) const;
    PeerAnswerScript TakeScript(const std::string& command);
    void RecordLine(const std::string& line);
    void RecordMessage(const PeerMessage& message);
    void RecordSent(const std::string& segment);
    void NoteLogin(int session, bool logged_in, bool may_receive);
    // `took_deliveries` false: the client did not read what it was sent (see Deliver).
    void NoteSessionEnded(int session, bool took_deliveries);
    bool TakeDelivery(int session, std::vector<std::string>* segments);
    void NoteDelivered(const std::vector<std::string>& segments);

    const SimulatorPeerOptions m_Options;               // read-only
    std::set<int> m_Receivers;                          // logged-in, sent the queued lines; guarded by m_Lock
    std::deque<ScriptEntry> m_Scripts;                  // guarded by m_Lock
    std::set<std::string> m_RefusedNumbers;             // guarded by m_Lock
    std::deque<std::vector<std::string>> m_Deliveries;  // segments of each item; guarded by m_Lock
    // Items written to each open connection, not yet known to be read; guarded by m_Lock.
    std::map<int, std::deque<std::vector<std::string>>> m_InFlight;
    std::vector<std::string> m_Lines;                   // guarded by m_Lock
    std::vector<PeerMessage> m_Messages;                // guarded by m_Lock
    std::unordered_set<std::string> m_AcceptedNumbers;  // guarded by m_Lock
    std::vector<std::string> m_Delivered;               // guarded by m_Lock
    std::vector<std::string> m_SentSegments;            // guarded by m_Lock
    std::size_t m_nLines = 0;                           // guarded by m_Lock
    std::size_t m_nMessages = 0;                        // guarded by m_Lock
    // What the callers of the count waits wait for, so that without records a line or message wakes
    // them only once one is reached (a long run would wake them for every line). Guarded by m_Lock.
    mutable std::multiset<std::size_t> m_LineTargets;
    mutable std::multiset<std::size_t> m_MessageTargets;
    mutable std::multiset<std::size_t> m_AcceptedTargets;
    int m_nLogins = 0;  // guarded by m_Lock
};

}  // namespace simulator_peer

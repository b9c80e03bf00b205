// simulator_session.h: one connection of the simulator peer, speaking the peer side of the line protocol.
#pragma once
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "testing/loopback_server/loopback_server.h"
#include "testing/simulator_peer/peer_socket.h"

namespace simulator_peer {

class SimulatorPeer;
struct PeerAnswerScript;

// Owned by the SimulatorPeer, which runs Run() on a thread of its own and joins it before deleting
// the object. Owns the connection's socket and a wake-up descriptor. Run() is the only thread that
// reads or writes the socket; Wake, RequestStop and Hangup may be called from any thread.
class SimulatorSession final : public test_peers::LoopbackConnection {
public:
    SimulatorSession(SimulatorPeer& peer, int id, PeerSocket socket);
    ~SimulatorSession() override;
    SimulatorSession(const SimulatorSession&) = delete;
    SimulatorSession& operator=(const SimulatorSession&) = delete;

    void Run() override;
    int Id() const { return m_nId; }
    bool IsFinished() const override { return m_bFinished.load(); }

    void Wake();             // look at the delivery queue again
    void RequestStop();      // end Run() soon, closing the connection
    void Hangup() override;  // close the connection now, as a peer that hangs up

private:
    enum class Step { kGoOn, kClose };

    Step ReadAndHandle();
    Step HandleLine(const std::string& raw_line);
    Step HandleCommand(const std::string& word, const std::string& argument);
    // The protocol's own answer to a command; `apply` tells whether to take its effect as well.
    std::string NaturalAnswer(const std::string& word, const std::string& argument, bool apply);
    void RecordMessage(bool accepted, const std::string& answer);
    bool SendAnswer(const PeerAnswerScript& script, const std::string& status_line);
    bool SendSegments(const std::vector<std::string>& segments, std::chrono::milliseconds pause);
    bool SendDeliveries();
    bool ClientHasClosed() const;                // the client closed its end (or the connection broke)
    bool Pause(std::chrono::milliseconds span);  // false when asked to stop meanwhile
    void DrainWake();
    void Log(const std::string& text);

    SimulatorPeer& m_Peer;
    const int m_nId;
    PeerSocket m_Socket;
    int m_nWakeFd = -1;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bFinished{false};
    // False once the connection broke or a delivery could not be written: the deliveries it was
    // given may not have been read, and go to the next receiver (see SimulatorPeer::Deliver).
    bool m_bClientReadAll = true;

    // The rest belongs to the Run() thread.
    std::string m_Input;        // bytes received, not yet a whole line
    std::string m_PendingUser;  // given with USER, not yet confirmed by PASS
    std::string m_User;         // logged in as, "" when not logged in
    bool m_bLoggedIn = false;
    bool m_bMayReceive = false;  // logged in with an account that is sent the queued lines
    bool m_bHaveNumber = false;
    std::string m_Number;    // from the last MOBILE
    bool m_bInText = false;  // between the MESSAGE answer and the closing "."
    std::string m_Text;      // the text so far, with its line ends
};

}  // namespace simulator_peer

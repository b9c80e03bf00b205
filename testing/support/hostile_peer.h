// hostile_peer.h: a loopback peer for one connection that lets the channel log in and then
// misbehaves: it falls silent, floods without ever reading, or stops in the middle of an answer.
// It knows no protocol: the test gives it the framing of a login request and the answer to each.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

// Owned by one test; serves one connection on its own thread and ends with the object. Keeps real
// time: the other end of the wire never moves with the timing profile. Not copyable.
class HostilePeer {
public:
    enum class Conduct {
        kSilent,               // after the login, says nothing more and reads on
        kFloodWithoutReading,  // after the login, writes without end and reads nothing more
        kStallMidAnswer,       // after the login, writes the start of an answer and nothing more
    };

    struct Script {
        // The length of the first whole request at the start of the bytes received, 0 while it is
        // incomplete.
        std::function<std::size_t(std::string_view)> request_length;
        // The answer to one login request.
        std::function<std::string(std::string_view request)> answer;
        int login_requests = 1;
        std::string flood_unit;   // written again and again
        std::string half_answer;  // the start of an answer that never ends
    };

    HostilePeer(Script script, Conduct conduct);
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    // Listens on 127.0.0.1 at a port of the system's choosing; false when it cannot.
    bool Start();
    std::uint16_t Port() const { return m_nPort; }
    // Waits at most `limit` until the peer misbehaves: silent or stalled once the login was answered;
    // flooding once the channel no longer takes what it writes (its writes wait), or after plenty
    // (megabytes, or seconds, of a channel that reads it all).
    bool AwaitMisbehaving(std::chrono::milliseconds limit) const;

private:
    void Serve();
    bool Login(int fd);
    void Flood(int fd);
    bool Stopping() const { return m_bStop.load(); }

    const Script m_Script;
    const Conduct m_Conduct;
    int m_nListenFd = -1;
    std::uint16_t m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bMisbehaving{false};
    std::thread m_Thread;
};

// wake_event.h: a manual-reset event that a waiting thread can be woken with.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

// Owned by whoever waits on it (usually a thread object, as its stop signal); borrowed by the threads
// that set it. Safe from any thread. Stays set until Reset. Not copyable.
class WakeEvent {
public:
    WakeEvent() = default;
    explicit WakeEvent(bool initially_set) : m_bSet(initially_set) {}
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    void Set();    // wakes every waiter; stays set
    void Reset();  // back to not set
    bool IsSet() const;

    // Real-time wait: true as soon as the event is set (at once when it already is), false when
    // `limit` ran out. Production code waits through Clock::WaitFor instead, so tests can fake time.
    bool Wait(std::chrono::milliseconds limit);

private:
    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_bSet = false;  // guarded by m_Lock
};

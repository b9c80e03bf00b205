// sync.h: events and counting semaphores of one process, and semaphores found by name.
// Mutexes are the standard ones (std::timed_mutex where a bounded wait is needed).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/clock.h"

// A Win32-style event: manual reset (stays set until Reset) or auto reset (a successful wait takes the
// signal, releasing one waiter). Owned through std::shared_ptr by the object that made it; threads that
// are given a copy keep it alive, so a waiter can never touch a freed event. Safe from any thread.
// Not copyable.
class Event {
public:
    enum ResetMode { kManualReset, kAutoReset };

    Event(ResetMode mode, bool initially_set);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

    // Real-time wait: true when the event was (or became) set within `limit`; an auto-reset event is
    // then reset again. A limit of 0 only tests.
    bool Wait(Milliseconds limit);

private:
    const ResetMode m_Mode;
    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_bSet;  // guarded by m_Lock
};

// A Win32-style counting semaphore: Wait takes one unit, Release gives units back, never above the
// maximum. Owned through std::shared_ptr (see OpenNamedSemaphore); safe from any thread. Not copyable.
// The count is a futex word: a wait sleeps in one call, and a release calls the system only when a
// waiter sleeps, so handing a unit from thread to thread costs two calls.
class CountingSemaphore {
public:
    // Win32's ERROR_TOO_MANY_POSTS: a release that would pass the maximum.
    static constexpr int kErrorTooManyPosts = 298;
    static constexpr int kErrorInvalidParameter = 87;

    // `initial` is clamped into [0, maximum]; a maximum below 1 counts as 1, one above Win32's LONG as
    // its largest value.
    CountingSemaphore(long initial, long maximum);
    CountingSemaphore(const CountingSemaphore&) = delete;
    CountingSemaphore& operator=(const CountingSemaphore&) = delete;

    // Real-time wait for one unit: true when taken within `limit` (0 only tries).
    bool Wait(Milliseconds limit);
    // Gives back `count` units. False, and nothing changes, when count < 1 or the count would pass the
    // maximum; `error` (if given) then holds kErrorInvalidParameter or kErrorTooManyPosts. `previous`
    // (if given) receives the count before the release.
    bool Release(long count = 1, long* previous = nullptr, int* error = nullptr);

    long Count() const;
    long Maximum() const { return m_nMaximum; }

private:
    const long m_nMaximum;
    std::atomic<std::int32_t> m_nCount;        // the futex word
    std::atomic<std::int32_t> m_nSleepers{0};  // waiters in (or about to enter) the futex wait
};

// The semaphore of this name in this process: made with `initial` and `maximum` when none exists, else
// the existing one (its counts are not changed; `created`, if given, tells which). The object lives as
// long as someone holds it; when the last holder lets go, the name is free again. An empty name always
// makes a new, unnamed semaphore. Names compare exactly. Safe from any thread.
std::shared_ptr<CountingSemaphore> OpenNamedSemaphore(const std::string& name, long initial, long maximum,
                                                      bool* created = nullptr);

// Waits that the system's own threads make without a time limit (until workers end, for a slot): calls
// `wait(slice)` until it returns true; after each slice that ran out, `still_waiting(total so far)` is
// called, typically to log that the thread is still waiting and on what. Real time.
void WaitWithoutLimit(const std::function<bool(Milliseconds)>& wait,
                      const std::function<void(Milliseconds)>& still_waiting,
                      Milliseconds slice = Milliseconds(30000));

// fake_clock.h: a clock for tests whose time moves only when the test says so; it never sleeps.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/clock.h"

// Owned by a test (install it with ScopedClock). Safe from any thread.
//
// Two ways to run out a wait:
// - kWaitsRunOut (default): a WaitFor whose event is not set returns false at once and moves the time
//   forward by the span; Sleep moves it forward too. Good for code that waits once or twice.
// - kWaitsBlock: WaitFor blocks until the event is set or the test moved the time past the wait's end
//   with Advance; Sleep blocks likewise. Good for threads that loop on a wait until told to stop.
// Every WaitFor and Sleep is recorded with its span.
class FakeClock : public Clock {
public:
    enum Mode { kWaitsRunOut, kWaitsBlock };

    // Wall time starts at `wall_start` (default 2026-01-02 03:04:05.000 UTC).
    explicit FakeClock(Mode mode = kWaitsRunOut);
    FakeClock(Mode mode, WallTimePoint wall_start);
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    // Clock
    TimePoint Now() override;
    WallTimePoint WallNow() override;
    bool WaitFor(Milliseconds span, WakeEvent& wake) override;
    void Sleep(Milliseconds span) override;

    // Moves both times forward and releases blocked waits whose end has come.
    void Advance(Milliseconds span);
    // Sets the wall time (the monotonic time is not touched).
    void SetWallTime(WallTimePoint when);

    // Spans of every WaitFor and Sleep so far, in call order (a wait woken early is recorded too).
    std::vector<Milliseconds> Waits() const;
    std::size_t WaitCount() const;
    // Waits currently blocked (kWaitsBlock only).
    std::size_t PendingWaits() const;
    // Blocks, for at most `real_limit` of real time, until at least `count` waits are blocked.
    bool AwaitPendingWaits(std::size_t count, Milliseconds real_limit);

private:
    bool BlockUntil(TimePoint end, WakeEvent* wake);

    Mode m_Mode;
    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    TimePoint m_Now;                    // guarded by m_Lock
    WallTimePoint m_WallNow;            // guarded by m_Lock
    std::vector<Milliseconds> m_Waits;  // guarded by m_Lock
    std::size_t m_nPending = 0;         // guarded by m_Lock
};

// clock.h: reads the time and waits, behind an interface so tests can move time themselves.
#pragma once
#include <chrono>

class WakeEvent;

using Milliseconds = std::chrono::milliseconds;
// Monotonic time: for spans and deadlines, never shown to a person.
using TimePoint = std::chrono::steady_clock::time_point;
using WallTimePoint = std::chrono::system_clock::time_point;

// Reads the time and waits. Safe from any thread. Production code never uses a clock directly but
// through ActiveClock(), which a test may replace with ScopedClock.
class Clock {
public:
    virtual ~Clock() = default;

    virtual TimePoint Now() = 0;          // monotonic
    virtual WallTimePoint WallNow() = 0;  // calendar time (UTC based; local time is derived from it)
    // Returns true as soon as `wake` is set (at once if it already is), false when `span` ran out.
    virtual bool WaitFor(Milliseconds span, WakeEvent& wake) = 0;
    // Waits `span` without a way to be woken early.
    virtual void Sleep(Milliseconds span) = 0;
};

// The real clock: process-wide, never deleted.
Clock& SystemClock();

// The clock production code uses: SystemClock() unless a ScopedClock installed another one.
Clock& ActiveClock();

// Owned by a test (on its stack). Makes `clock` the ActiveClock() for its own life, then restores the
// one before. Install it before the threads under test start and drop it after they ended: the clock
// must outlive every wait on it. Not copyable.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* m_pPrevious;
};

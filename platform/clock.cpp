/*
 * Supplies the real clock and the switch that ActiveClock reads. ScopedClock swaps its clock into
 * an atomic pointer and restores the previous one on destruction; a null pointer means
 * SystemClock.
 */
#include "platform/clock.h"

#include <atomic>
#include <thread>

#include "platform/wake_event.h"

namespace {

class RealClock final : public Clock {
public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    WallTimePoint WallNow() override { return std::chrono::system_clock::now(); }
    bool WaitFor(Milliseconds span, WakeEvent& wake) override { return wake.Wait(span); }
    void Sleep(Milliseconds span) override {
        // A zero or negative span returns at once without calling sleep_for.
        if (span > Milliseconds::zero()) {
            std::this_thread::sleep_for(span);
        }
    }
};

std::atomic<Clock*> g_pActiveClock{nullptr};  // nullptr: the system clock

}  // namespace

Clock& SystemClock() {
    static RealClock* clock = new RealClock;  // never deleted: threads may wait during exit
    return *clock;
}

Clock& ActiveClock() {
    Clock* clock = g_pActiveClock.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : SystemClock();
}

// The exchange returns the clock that was active, so nested ScopedClocks unwind in reverse order.
ScopedClock::ScopedClock(Clock& clock) : m_pPrevious(g_pActiveClock.exchange(&clock)) {}

ScopedClock::~ScopedClock() {
    g_pActiveClock.store(m_pPrevious, std::memory_order_release);
}

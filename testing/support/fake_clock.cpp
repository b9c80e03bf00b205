/*
 * Holds a monotonic time and a wall time under one mutex; they move only through Advance and
 * SetWallTime. Each WaitFor and Sleep records its span. In kWaitsRunOut the call then advances the
 * clock itself. In kWaitsBlock it goes to BlockUntil, which counts itself pending and waits for
 * Advance or the event. AwaitPendingWaits lets a test wait until its threads are parked before it
 * advances.
 */
#include "testing/support/fake_clock.h"

#include "platform/wake_event.h"

namespace {

// 2026-01-02 03:04:05 UTC
constexpr std::chrono::seconds kDefaultWallStart{1767323045};
// How often a blocked wait looks at its event: the event has no way to wake the fake clock itself.
constexpr Milliseconds kEventPoll{1};

}  // namespace

FakeClock::FakeClock(Mode mode) : FakeClock(mode, WallTimePoint(kDefaultWallStart)) {}

// The monotonic time starts one hour past its epoch, whatever the wall start.
FakeClock::FakeClock(Mode mode, WallTimePoint wall_start)
    : m_Mode(mode), m_Now(TimePoint(std::chrono::hours(1))), m_WallNow(wall_start) {}

TimePoint FakeClock::Now() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Now;
}

WallTimePoint FakeClock::WallNow() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_WallNow;
}

bool FakeClock::WaitFor(Milliseconds span, WakeEvent& wake) {
    TimePoint end;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Waits.push_back(span);
        end = m_Now + span;
    }
    // The span is recorded even when the event was already set and nothing waited.
    if (wake.IsSet()) {
        return true;
    }
    if (m_Mode == kWaitsRunOut) {
        // A negative span is recorded as given but moves nothing.
        Advance(span > Milliseconds::zero() ? span : Milliseconds::zero());
        return false;
    }
    return BlockUntil(end, &wake);
}

void FakeClock::Sleep(Milliseconds span) {
    TimePoint end;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Waits.push_back(span);
        end = m_Now + span;
    }
    if (m_Mode == kWaitsRunOut) {
        Advance(span > Milliseconds::zero() ? span : Milliseconds::zero());
        return;
    }
    BlockUntil(end, nullptr);
}

bool FakeClock::BlockUntil(TimePoint end, WakeEvent* wake) {
    std::unique_lock<std::mutex> guard(m_Lock);
    ++m_nPending;
    m_Changed.notify_all();
    bool woken = false;
    while (m_Now < end) {
        if (wake != nullptr) {
            // The event is polled for kEventPoll of real time with the lock released, so Advance
            // can run meanwhile. The result is true only when the event woke it, and false once
            // the time reached the end.
            guard.unlock();
            woken = wake->Wait(kEventPoll);
            guard.lock();
            if (woken) {
                break;
            }
        } else {
            m_Changed.wait(guard);
        }
    }
    --m_nPending;
    m_Changed.notify_all();
    return woken;
}

void FakeClock::Advance(Milliseconds span) {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Now += span;
        m_WallNow += span;
    }
    // Notified after unlocking, and each blocked Sleep then rechecks its end.
    m_Changed.notify_all();
}

void FakeClock::SetWallTime(WallTimePoint when) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_WallNow = when;
}

std::vector<Milliseconds> FakeClock::Waits() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Waits;
}

std::size_t FakeClock::WaitCount() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Waits.size();
}

std::size_t FakeClock::PendingWaits() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_nPending;
}

bool FakeClock::AwaitPendingWaits(std::size_t count, Milliseconds real_limit) {
    std::unique_lock<std::mutex> guard(m_Lock);
    return m_Changed.wait_for(guard, real_limit, [&] { return m_nPending >= count; });
}

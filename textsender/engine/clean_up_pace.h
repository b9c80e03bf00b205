// clean_up_pace.h: at most one old-row clean-up per interval, however many files the spooler hands
// over: a busy backlog otherwise pays for one DELETE per message.
#pragma once
#include <optional>

#include "platform/clock.h"

// Owned by the spooler and used only by its thread.
class CleanUpPace {
public:
    static constexpr Milliseconds kInterval{1000};

    // True when no clean-up succeeded yet, or the last one is at least kInterval before `now`.
    bool IsDue(TimePoint now) const { return !m_Last || now - *m_Last >= kInterval; }
    // A clean-up succeeded at `now`. A failed one is not noted, so the next hand-over tries again.
    void Done(TimePoint now) { m_Last = now; }

private:
    std::optional<TimePoint> m_Last;
};

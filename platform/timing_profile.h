// timing_profile.h: every fixed wait of the system (spool waits, pauses between files, line time-outs)
// passes through Timing(), so tests and end-to-end runs can shorten all of them at once, while
// production keeps the full values.
#pragma once
#include "platform/clock.h"

// The wait to use for a fixed wait: `fixed` itself unless the profile was shortened, else
// fixed x factor, rounded, and never below 1 ms when the fixed wait was not zero.
// Zero and negative spans pass unchanged. Safe from any thread.
//   ActiveClock().WaitFor(Timing(kSpoolWait), m_StopEvent);
Milliseconds Timing(Milliseconds fixed);

// A peer's answer wait is no pause: a shortened profile brings it down to kShortestPeerAnswerWait at
// most, so a loaded machine never takes a slow answer for none (and sends the message twice).
inline constexpr Milliseconds kShortestPeerAnswerWait{3000};
// Timing(fixed), but never below kShortestPeerAnswerWait (nor above `fixed`).
Milliseconds PeerAnswerTiming(Milliseconds fixed);

// A wait that is cut into slices only to look for a stop between them is no pause either: a shortened
// profile brings each slice down to kShortestStopCheckSlice at most, so the thread does not spin.
inline constexpr Milliseconds kShortestStopCheckSlice{50};
// Timing(fixed), but never below kShortestStopCheckSlice (nor above `fixed`).
Milliseconds StopCheckTiming(Milliseconds fixed);

// A stop ends every wait on a peer at once, except the wait for the answer to a request that already
// went out (a message the peer may be taking): that one is given this long after the stop, so an answer
// that comes in time is recorded and its message never sent again at the next start.
inline constexpr Milliseconds kStopAnswerGrace{2000};
// Timing(kStopAnswerGrace).
Milliseconds StopAnswerGraceTiming();

// The factor in force: a ScopedTimingScale's, else VANTRELL_TIMING_SCALE's (read once per process;
// a value that is not a number above 0 is ignored), else 1.
double TimingScale();

// Owned by a test (on its stack). Scales every Timing() result by `factor` (e.g. 0.001) for its own
// life, then restores the factor before. A factor that is not a number above 0 leaves timing as it
// was. Not copyable.
class ScopedTimingScale {
public:
    explicit ScopedTimingScale(double factor);
    ~ScopedTimingScale();
    ScopedTimingScale(const ScopedTimingScale&) = delete;
    ScopedTimingScale& operator=(const ScopedTimingScale&) = delete;

private:
    double m_fPrevious;
};

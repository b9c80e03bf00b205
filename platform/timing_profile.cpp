/*
 * Maps each fixed wait to the wait actually used by multiplying it by one process-wide factor.
 * That factor is a ScopedTimingScale's, held in an atomic where 0 means none, or else the
 * environment variable's. Timing scales and clamps the wait; the peer-answer and stop-check
 * variants put a floor under its result.
 */
#include "platform/timing_profile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

bool UsableFactor(double factor) {
    return std::isfinite(factor) && factor > 0.0;
}

// 0: no scoped factor in force.
std::atomic<double> g_fScopedFactor{0.0};

double EnvironmentFactor() {
    // Parsed once, on the first call; an empty, unparsable, trailing-text or non-positive value
    // falls back to 1.
    static const double factor = [] {
        const char* text = std::getenv("VANTRELL_TIMING_SCALE");
        if (text == nullptr || *text == '\0') {
            return 1.0;
        }
        char* end = nullptr;
        double value = std::strtod(text, &end);
        if (end == text || *end != '\0' || !UsableFactor(value)) {
            return 1.0;
        }
        return value;
    }();
    return factor;
}

}  // namespace

double TimingScale() {
    double scoped = g_fScopedFactor.load(std::memory_order_acquire);
    return scoped > 0.0 ? scoped : EnvironmentFactor();
}

Milliseconds Timing(Milliseconds fixed) {
    if (fixed <= Milliseconds::zero()) {
        return fixed;
    }
    double factor = TimingScale();
    if (factor == 1.0) {
        return fixed;
    }
    // Example: 1500 ms at 0.001 rounds 1.5 to 2 ms, while 100 ms rounds 0.1 to 0 and is then
    // raised to 1 ms.
    double scaled = std::round(static_cast<double>(fixed.count()) * factor);
    // Keep the result representable; a huge factor must not overflow into a negative wait.
    constexpr double kLimit = static_cast<double>(Milliseconds::max().count() / 2);
    if (scaled > kLimit) {
        scaled = kLimit;
    }
    if (scaled < 1.0) {
        scaled = 1.0;  // a real wait never turns into none at all
    }
    return Milliseconds(static_cast<Milliseconds::rep>(scaled));
}

Milliseconds PeerAnswerTiming(Milliseconds fixed) {
    // With 60000 ms at 0.001 this is max(60, min(60000, 3000)) = 3000 ms; a fixed 1000 ms keeps
    // its 1000 ms.
    return std::max(Timing(fixed), std::min(fixed, kShortestPeerAnswerWait));
}

Milliseconds StopCheckTiming(Milliseconds fixed) {
    return std::max(Timing(fixed), std::min(fixed, kShortestStopCheckSlice));
}

Milliseconds StopAnswerGraceTiming() {
    return Timing(kStopAnswerGrace);
}

// Saves the previous factor even when `factor` is unusable, so the destructor always puts it back
// and nested scopes unwind in order.
ScopedTimingScale::ScopedTimingScale(double factor) : m_fPrevious(g_fScopedFactor.load()) {
    if (UsableFactor(factor)) {
        g_fScopedFactor.store(factor, std::memory_order_release);
    }
}

ScopedTimingScale::~ScopedTimingScale() {
    g_fScopedFactor.store(m_fPrevious, std::memory_order_release);
}

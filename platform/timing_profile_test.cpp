/*
 * Checks the timing profile through its public functions: the default keeps fixed waits, a scoped
 * factor shrinks them with rounding and a 1 ms floor, and the peer-answer and stop-check variants
 * stop at their floors. It also checks that scopes nest and restore, that unusable factors are
 * ignored, and that the environment variable is parsed in child processes. Most cases set their
 * own ScopedTimingScale so that they hold whatever the variable says.
 */
#include "platform/timing_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

using namespace std::chrono_literals;

TEST(TimingProfileTest, KeepsEveryFixedWaitByDefault) {
    // A factor from the environment would change every expected value, so the test is skipped
    // rather than failed.
    if (std::getenv("VANTRELL_TIMING_SCALE") != nullptr) {
        GTEST_SKIP() << "VANTRELL_TIMING_SCALE is set for this run";
    }
    EXPECT_EQ(TimingScale(), 1.0);
    EXPECT_EQ(Timing(5000ms), 5000ms);
    EXPECT_EQ(Timing(60s), 60000ms);
    EXPECT_EQ(Timing(1ms), 1ms);
}

TEST(TimingProfileTest, ScaledWaitsShrinkButNeverVanish) {
    // This scale stays in force to the end of the test, so every case runs at one thousandth of
    // its fixed wait.
    ScopedTimingScale scale(0.001);
    const struct {
        const char* name;
        Milliseconds fixed;
        Milliseconds expected;
    } cases[] = {
        {"spool wait", 5000ms, 5ms},         {"between files", 1000ms, 1ms},
        {"line time-out", 60000ms, 60ms},    {"short wait rounds up to 1 ms", 100ms, 1ms},
        {"1 ms stays 1 ms", 1ms, 1ms},       {"zero stays zero", 0ms, 0ms},
        {"rounded to nearest", 1500ms, 2ms},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Timing(c.fixed), c.expected) << c.name;
    }
}

TEST(TimingProfileTest, PeerAnswerWaitsAndStopCheckSlicesStopAtTheirFloor) {
    const struct {
        const char* name;
        Milliseconds (*timing)(Milliseconds);
        double factor;
        Milliseconds fixed;
        Milliseconds expected;
    } cases[] = {
        {"answer, thousandfold shorter", PeerAnswerTiming, 0.001, 60000ms, kShortestPeerAnswerWait},
        {"answer, shortened above the floor", PeerAnswerTiming, 0.5, 60000ms, 30000ms},
        {"answer, full timing", PeerAnswerTiming, 1.0, 60000ms, 60000ms},
        {"answer below the floor stays as it was", PeerAnswerTiming, 0.001, 1000ms, 1000ms},
        {"answer, longer timing", PeerAnswerTiming, 2.0, 60000ms, 120000ms},
        {"slice, thousandfold shorter", StopCheckTiming, 0.001, 1000ms, kShortestStopCheckSlice},
        {"slice, shortened above the floor", StopCheckTiming, 0.5, 1000ms, 500ms},
        {"slice, full timing", StopCheckTiming, 1.0, 1000ms, 1000ms},
        {"slice below the floor stays as it was", StopCheckTiming, 0.001, 20ms, 20ms},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh scale that ends with its iteration. Example: 0.001 on 20 ms gives
        // 0.02, raised to 1 ms, then max(1, min(20, 50)) = 20 ms.
        ScopedTimingScale scale(c.factor);
        EXPECT_EQ(c.timing(c.fixed), c.expected) << c.name;
    }
}

// The grace a sent message's answer gets after a stop follows the profile like any fixed wait.
TEST(TimingProfileTest, TheStopAnswerGraceFollowsTheProfile) {
    // Pinned to 1.0 so that an outer environment factor cannot change the expected full grace; the
    // inner 0.1 scale then takes over while both live.
    ScopedTimingScale full(1.0);
    EXPECT_EQ(StopAnswerGraceTiming(), kStopAnswerGrace);
    ScopedTimingScale tenth(0.1);
    EXPECT_EQ(StopAnswerGraceTiming(), kStopAnswerGrace / 10);
}

TEST(TimingProfileTest, ScopedScalesNestAndRestore) {
    // Taken with no scope in force, so the last check proves the outer scope restored whatever
    // factor the run started with.
    const Milliseconds before = Timing(1000ms);
    {
        ScopedTimingScale outer(0.5);
        EXPECT_EQ(Timing(1000ms), 500ms);
        {
            ScopedTimingScale inner(0.01);
            EXPECT_EQ(Timing(1000ms), 10ms);
        }
        EXPECT_EQ(Timing(1000ms), 500ms);
    }
    EXPECT_EQ(Timing(1000ms), before);
}

TEST(TimingProfileTest, UnusableFactorsChangeNothing) {
    // For each unusable factor the constructor stores nothing and the destructor puts back the
    // same value, so the result must equal this one.
    const Milliseconds before = Timing(5000ms);
    for (double factor :
         {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        ScopedTimingScale scale(factor);
        EXPECT_EQ(Timing(5000ms), before) << factor;
    }
}

// The variable is read once per process, so each case runs in a freshly started copy of this program.
TEST(TimingProfileTest, EnvironmentVariableScalesEndToEndRuns) {
    // The threadsafe style re-runs the test binary for each child, so each child parses the
    // variable afresh instead of inheriting the parent's cached factor.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* outer = std::getenv("VANTRELL_TIMING_SCALE");
    const bool had_outer = outer != nullptr;
    const std::string outer_value = had_outer ? outer : "";
    const struct {
        const char* name;
        const char* value;
        long expected_spool_wait_ms;
    } cases[] = {
        {"shortened", "0.001", 5},
        {"not a number is ignored", "fast", 5000},
        {"zero is ignored", "0", 5000},
        {"trailing text is ignored", "0.5x", 5000},
    };
    for (const auto& c : cases) {
        setenv("VANTRELL_TIMING_SCALE", c.value, 1);
        // The child's exit code carries the comparison: "0.5x" expecting 5000 passes only if the
        // trailing text was rejected.
        EXPECT_EXIT(
            std::exit(Timing(std::chrono::milliseconds(5000)).count() == c.expected_spool_wait_ms ? 0 : 1),
            ::testing::ExitedWithCode(0), "")
            << c.name;
    }
    // Puts the variable back as the run had it, so later tests and children see the same setting.
    if (had_outer) {
        setenv("VANTRELL_TIMING_SCALE", outer_value.c_str(), 1);
    } else {
        unsetenv("VANTRELL_TIMING_SCALE");
    }
}

#include "platform/timing_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

using namespace std::chrono_literals;

TEST(TimingProfileTest, KeepsEverySpecifiedWaitByDefault) {
    if (std::getenv("VANTRELL_TIMING_SCALE") != nullptr) {
        GTEST_SKIP() << "VANTRELL_TIMING_SCALE is set for this run";
    }
    EXPECT_EQ(TimingScale(), 1.0);
    EXPECT_EQ(Timing(5000ms), 5000ms);
    EXPECT_EQ(Timing(60s), 60000ms);
    EXPECT_EQ(Timing(1ms), 1ms);
}

TEST(TimingProfileTest, ScaledWaitsShrinkButNeverVanish) {
    ScopedTimingScale scale(0.001);
    const struct {
        const char* name;
        Milliseconds specified;
        Milliseconds expected;
    } cases[] = {
        {"spool wait", 5000ms, 5ms},         {"between files", 1000ms, 1ms},
        {"line time-out", 60000ms, 60ms},    {"short wait rounds up to 1 ms", 100ms, 1ms},
        {"1 ms stays 1 ms", 1ms, 1ms},       {"zero stays zero", 0ms, 0ms},
        {"rounded to nearest", 1500ms, 2ms},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Timing(c.specified), c.expected) << c.name;
    }
}

TEST(TimingProfileTest, ScopedScalesNestAndRestore) {
    {
        ScopedTimingScale outer(0.5);
        EXPECT_EQ(Timing(1000ms), 500ms);
        {
            ScopedTimingScale inner(0.01);
            EXPECT_EQ(Timing(1000ms), 10ms);
        }
        EXPECT_EQ(Timing(1000ms), 500ms);
    }
    EXPECT_EQ(Timing(1000ms), 1000ms);
}

TEST(TimingProfileTest, UnusableFactorsChangeNothing) {
    for (double factor :
         {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        ScopedTimingScale scale(factor);
        EXPECT_EQ(Timing(5000ms), 5000ms) << factor;
    }
}

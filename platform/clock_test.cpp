/*
 * Tests WakeEvent's set and reset state, the real clock's WaitFor, nested ScopedClocks, and
 * FakeClock in both of its modes. By default a FakeClock wait returns at once and moves fake time
 * by its span unless its event is set. Under kWaitsBlock the waiting thread stays until the test
 * advances past the end or sets the event.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/wake_event.h"
#include "testing/support/fake_clock.h"

using namespace std::chrono_literals;

TEST(WakeEventTest, StaysSetUntilResetAndWakesWaitersAtOnce) {
    WakeEvent wake;
    EXPECT_FALSE(wake.IsSet());
    EXPECT_FALSE(wake.Wait(1ms));
    wake.Set();
    EXPECT_TRUE(wake.IsSet());
    EXPECT_TRUE(wake.Wait(0ms));
    // An event that is already set ends even a 60-second wait at once.
    EXPECT_TRUE(wake.Wait(60s));  // set already: no wait at all
    wake.Reset();
    EXPECT_FALSE(wake.IsSet());
}

TEST(WakeEventTest, SetFromAnotherThreadEndsALongWait) {
    WakeEvent wake;
    std::thread setter([&] { wake.Set(); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(wake.Wait(60s));
    setter.join();
    // The 30-second bound only shows that the wait ended early, leaving slack for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(SystemClockTest, WaitForReturnsFalseWhenTheSpanRunsOutAndTrueWhenWoken) {
    WakeEvent wake;
    Clock& clock = SystemClock();
    const TimePoint before = clock.Now();
    EXPECT_FALSE(clock.WaitFor(2ms, wake));
    EXPECT_GE(clock.Now() - before, 2ms);
    wake.Set();
    EXPECT_TRUE(clock.WaitFor(60s, wake));
}

TEST(ScopedClockTest, InstallsAClockForItsLifeAndRestoresTheOneBefore) {
    EXPECT_EQ(&ActiveClock(), &SystemClock());
    FakeClock outer;
    {
        ScopedClock use_outer(outer);
        EXPECT_EQ(&ActiveClock(), &outer);
        FakeClock inner;
        {
            ScopedClock use_inner(inner);
            EXPECT_EQ(&ActiveClock(), &inner);
        }
        EXPECT_EQ(&ActiveClock(), &outer);
    }
    EXPECT_EQ(&ActiveClock(), &SystemClock());
}

TEST(FakeClockTest, WaitsRunOutAtOnceMovingTimeAndAreRecorded) {
    FakeClock clock;
    WakeEvent wake;
    const TimePoint start = clock.Now();
    const WallTimePoint wall_start = clock.WallNow();
    const auto real_start = std::chrono::steady_clock::now();

    EXPECT_FALSE(clock.WaitFor(5000ms, wake));
    clock.Sleep(1000ms);
    wake.Set();
    EXPECT_TRUE(clock.WaitFor(60000ms, wake));  // woken: no time passes

    // The first two waits give 5000 + 1000 = 6000ms; the woken 60000ms wait adds nothing, and wall
    // time moves with the monotonic time.
    EXPECT_EQ(clock.Now() - start, 6000ms);
    EXPECT_EQ(clock.WallNow() - wall_start, 6000ms);
    // Every wait is recorded, even the woken one.
    EXPECT_EQ(clock.Waits(), (std::vector<Milliseconds>{5000ms, 1000ms, 60000ms}));
    EXPECT_EQ(clock.WaitCount(), 3u);
    EXPECT_LT(std::chrono::steady_clock::now() - real_start, 5s);  // never slept
}

TEST(FakeClockTest, BlockingWaitEndsWhenTheTestAdvancesPastItsEnd) {
    FakeClock clock(FakeClock::kWaitsBlock);
    WakeEvent wake;
    bool result = true;
    std::thread waiter([&] { result = clock.WaitFor(5000ms, wake); });
    // The waiter must be inside WaitFor before the Advance calls below reach it.
    ASSERT_TRUE(clock.AwaitPendingWaits(1, 10s));
    clock.Advance(4999ms);
    // At 4999ms the wait is 1ms short of its 5000ms end.
    EXPECT_EQ(clock.PendingWaits(), 1u);  // not yet at its end
    clock.Advance(1ms);
    waiter.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(clock.PendingWaits(), 0u);
}

TEST(FakeClockTest, BlockingWaitEndsEarlyWhenItsEventIsSet) {
    FakeClock clock(FakeClock::kWaitsBlock);
    WakeEvent wake;
    bool result = false;
    std::thread waiter([&] { result = clock.WaitFor(5000ms, wake); });
    ASSERT_TRUE(clock.AwaitPendingWaits(1, 10s));
    const TimePoint before = clock.Now();
    wake.Set();
    waiter.join();
    EXPECT_TRUE(result);
    // A woken wait leaves fake time where it was.
    EXPECT_EQ(clock.Now(), before);
}

TEST(FakeClockTest, BlockingSleepEndsOnlyByAdvancing) {
    FakeClock clock(FakeClock::kWaitsBlock);
    std::thread sleeper([&] { clock.Sleep(1000ms); });
    ASSERT_TRUE(clock.AwaitPendingWaits(1, 10s));
    clock.Advance(1000ms);
    sleeper.join();
    // A sleep is recorded like a wait.
    EXPECT_EQ(clock.Waits(), (std::vector<Milliseconds>{1000ms}));
}

/*
 * Exercises Event and CountingSemaphore from one thread and from many, the sharing of semaphores
 * by name, and the slice reports of WaitWithoutLimit.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(SyncTest, AutoResetEventReleasesOneWaitAndManualResetStaysSet) {
    Event automatic(Event::kAutoReset, true);
    EXPECT_TRUE(automatic.Wait(Milliseconds(0)));
    EXPECT_FALSE(automatic.Wait(Milliseconds(0))) << "the first wait took the signal";

    Event manual(Event::kManualReset, false);
    // A manual-reset event that is not set times out; once another thread sets it, it stays set
    // through later waits until Reset.
    EXPECT_FALSE(manual.Wait(Milliseconds(1)));
    std::thread setter([&] { manual.Set(); });
    EXPECT_TRUE(manual.Wait(Milliseconds(5000)));
    setter.join();
    EXPECT_TRUE(manual.Wait(Milliseconds(0)));
    manual.Reset();
    EXPECT_FALSE(manual.IsSet());
}

TEST(SyncTest, SemaphoreCountsUnitsAndRefusesReleasesBeyondItsMaximum) {
    CountingSemaphore slots(2, 2);
    EXPECT_TRUE(slots.Wait(Milliseconds(0)));
    EXPECT_TRUE(slots.Wait(Milliseconds(0)));
    EXPECT_FALSE(slots.Wait(Milliseconds(1))) << "both units taken";

    long previous = -1;
    EXPECT_TRUE(slots.Release(1, &previous));
    EXPECT_EQ(previous, 0);
    int error = 0;
    // The count is 1 and the maximum 2, so giving back 2 would reach 3; the release is refused and
    // the count stays 1.
    EXPECT_FALSE(slots.Release(2, nullptr, &error));
    EXPECT_EQ(error, CountingSemaphore::kErrorTooManyPosts);
    EXPECT_EQ(slots.Count(), 1);
    EXPECT_FALSE(slots.Release(0, nullptr, &error));
    EXPECT_EQ(error, CountingSemaphore::kErrorInvalidParameter);

    // A waiter blocked on an empty semaphore wakes at the release.
    EXPECT_TRUE(slots.Wait(Milliseconds(0)));
    std::thread releaser([&] { slots.Release(); });
    EXPECT_TRUE(slots.Wait(Milliseconds(5000)));
    releaser.join();
}

// Threads that take and give back units many times, some waiting, some only trying: no unit is ever
// lost or made, and no one holds more than there are.
TEST(SyncTest, SemaphoreUnitsHandedAmongThreadsAreNeverLostOrDoubled) {
    constexpr long kUnits = 2;
    constexpr int kThreads = 6;
    constexpr int kRounds = 5000;
    CountingSemaphore slots(kUnits, kUnits);
    std::atomic<int> holding{0};
    std::atomic<int> most{0};
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Threads 0 and 3 only try and may miss; the other four wait up to 10 s, so each
                // of their 5000 rounds must take a unit.
                if (!slots.Wait(Milliseconds(t % 3 == 0 ? 0 : 10000))) {
                    continue;
                }
                const int now = ++holding;
                int seen = most.load();
                // Raises `most` to the highest number of holders seen at once, and retries when
                // another thread changed it first.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                ++taken;
                --holding;
                EXPECT_TRUE(slots.Release());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_LE(most.load(), kUnits);
    // Four waiting threads times 5000 rounds give at least 20000 takes; the trying threads add
    // whatever they win.
    EXPECT_GE(taken.load(), (kThreads - kThreads / 3) * kRounds) << "every waiting take succeeded";
    EXPECT_EQ(slots.Count(), kUnits);
}

TEST(SyncTest, NamedSemaphoreIsSharedByNameUntilTheLastHolderLetsGo) {
    bool created = false;
    auto first = OpenNamedSemaphore("SMSMessageLock", 3, 3, &created);
    EXPECT_TRUE(created);
    auto second = OpenNamedSemaphore("SMSMessageLock", 1, 1, &created);
    EXPECT_FALSE(created);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->Maximum(), 3) << "opening an existing one keeps its counts";
    EXPECT_NE(OpenNamedSemaphore("MailMessageLock", 1, 1), first);

    // Dropping both holders lets the registry's weak pointer expire, so the next open makes a new
    // semaphore with the new maximum.
    first.reset();
    second.reset();
    auto fresh = OpenNamedSemaphore("SMSMessageLock", 1, 1, &created);
    EXPECT_TRUE(created);
    EXPECT_EQ(fresh->Maximum(), 1);
}

TEST(SyncTest, WaitWithoutLimitReportsEachSliceUntilTheWaitSucceeds) {
    int tries = 0;
    std::vector<long long> reports;
    WaitWithoutLimit([&](Milliseconds) { return ++tries == 3; },
                     [&](Milliseconds total) { reports.push_back(total.count()); }, Milliseconds(10));
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(reports, (std::vector<long long>{10, 20}));
}

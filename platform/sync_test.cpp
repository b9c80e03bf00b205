#include "platform/sync.h"

#include <gtest/gtest.h>

#include <thread>

TEST(SyncTest, AutoResetEventReleasesOneWaitAndManualResetStaysSet) {
    Event automatic(Event::kAutoReset, true);
    EXPECT_TRUE(automatic.Wait(Milliseconds(0)));
    EXPECT_FALSE(automatic.Wait(Milliseconds(0))) << "the first wait took the signal";

    Event manual(Event::kManualReset, false);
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

TEST(SyncTest, NamedSemaphoreIsSharedByNameUntilTheLastHolderLetsGo) {
    bool created = false;
    auto first = OpenNamedSemaphore("SMSMessageLock", 3, 3, &created);
    EXPECT_TRUE(created);
    auto second = OpenNamedSemaphore("SMSMessageLock", 1, 1, &created);
    EXPECT_FALSE(created);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->Maximum(), 3) << "opening an existing one keeps its counts";
    EXPECT_NE(OpenNamedSemaphore("MailMessageLock", 1, 1), first);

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

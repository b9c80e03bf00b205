/*
 * Checks CleanUpPace against a fixed start time: it is due before any Done, not due for one
 * interval after Done, due from the interval on, and still due when no Done follows a due check.
 */
#include "textsender/engine/clean_up_pace.h"

#include <gtest/gtest.h>

TEST(CleanUpPaceTest, RunsAtMostOncePerIntervalAndAgainAfterAFailure) {
    const TimePoint start{std::chrono::hours(5)};
    CleanUpPace pace;
    EXPECT_TRUE(pace.IsDue(start)) << "the first hand-over cleans up";
    pace.Done(start);
    const struct {
        const char* name;
        Milliseconds after;
        bool due;
    } cases[] = {
        {"same moment", Milliseconds(0), false},
        {"just before the interval", CleanUpPace::kInterval - Milliseconds(1), false},
        {"at the interval", CleanUpPace::kInterval, true},
        {"long after", Milliseconds(3600000), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pace.IsDue(start + c.after), c.due) << c.name;
    }
    // A failed clean-up is not noted: the next hand-over still finds it due.
    const TimePoint later = start + CleanUpPace::kInterval;
    // IsDue only reads m_Last, so asking again without Done, as after a failed clean-up, keeps it
    // due.
    EXPECT_TRUE(pace.IsDue(later));
    EXPECT_TRUE(pace.IsDue(later + Milliseconds(1)));
    pace.Done(later);
    EXPECT_FALSE(pace.IsDue(later + Milliseconds(1)));
}

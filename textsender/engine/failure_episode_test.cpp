#include "textsender/engine/failure_episode.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Steps: a failure code, or 0 for a send that succeeded.
TEST(FailureEpisodeTest, OnlyTheFirstFailureOfAnEpisodeIsNotified) {
    const struct {
        const char* name;
        std::vector<int> steps;
        std::vector<bool> notified;  // per failure step
    } cases[] = {
        {"the same failure again and again", {19, 19, 19, 19}, {true, false, false, false}},
        {"a changed failure is a new episode", {19, 19, 20, 20, 19}, {true, false, true, false, true}},
        {"a success ends the episode", {20, 20, 0, 20}, {true, false, true}},
        {"a success without a failure changes nothing", {0, 19, 19}, {true, false}},
    };
    for (const auto& c : cases) {
        FailureEpisode episode;
        std::vector<bool> notified;
        for (const int step : c.steps) {
            if (step == 0) {
                episode.Succeeded();
                continue;
            }
            std::size_t repeats = 99;
            const bool first = episode.Failed(step, repeats);
            notified.push_back(first);
            EXPECT_EQ(repeats == 0, first) << c.name;
        }
        EXPECT_EQ(notified, c.notified) << c.name;
    }
}

TEST(FailureEpisodeTest, RepeatsAreCountedFromTheNotification) {
    FailureEpisode episode;
    std::size_t repeats = 0;
    EXPECT_TRUE(episode.Failed(20, repeats));
    for (std::size_t i = 1; i <= 15; ++i) {
        EXPECT_FALSE(episode.Failed(20, repeats));
        EXPECT_EQ(repeats, i);
    }
}

}  // namespace

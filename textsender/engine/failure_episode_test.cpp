/*
 * Drives FailureEpisode through scripted steps and compares which failures were notified. The
 * first failure of an episode, a changed code, a new reason and a failure after Succeeded are
 * notified; a repeat of a told reason is not, and its count restarts at each notification. Each
 * case builds a fresh FailureEpisode, so no state carries over between cases.
 */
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
            // Preset to 99 so the check below proves that Failed writes 0 when it notifies, rather
            // than leaving the argument untouched.
            std::size_t repeats = 99;
            const bool first = episode.Failed(step, "Could not connect to SMSC", repeats);
            notified.push_back(first);
            // repeats is 0 exactly when the call notified; every repeat gets a count of at least
            // 1.
            EXPECT_EQ(repeats == 0, first) << c.name;
        }
        EXPECT_EQ(notified, c.notified) << c.name;
    }
}

TEST(FailureEpisodeTest, RepeatsAreCountedFromTheNotification) {
    FailureEpisode episode;
    std::size_t repeats = 0;
    EXPECT_TRUE(episode.Failed(20, "BSNL login failed", repeats));
    // Fifteen repeats of the told reason count 1 through 15, because the notification at the first
    // call set the count to 0.
    for (std::size_t i = 1; i <= 15; ++i) {
        EXPECT_FALSE(episode.Failed(20, "BSNL login failed", repeats));
        EXPECT_EQ(repeats, i);
    }
    // A new reason under the same code is notified and resets the count, so the old reason's next
    // repeat counts 1 again, not 16.
    EXPECT_TRUE(episode.Failed(20, "BSNL UserId Does not exist", repeats));
    EXPECT_EQ(repeats, 0u);
    EXPECT_FALSE(episode.Failed(20, "BSNL login failed", repeats));
    EXPECT_EQ(repeats, 1u);
}

// Within an episode of one code, a reason not yet told is told once; a reason that differs only in a
// figure is not new. A change of code starts a new episode, in which every reason is new again.
TEST(FailureEpisodeTest, ANewReasonIsToldOnceAndAChangedFigureIsNot) {
    struct Step {
        int code;  // 0: a send that succeeded
        const char* reason;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<bool> notified;  // per failure step
    } cases[] = {
        {"the portal refuses the password, then the user",
         {{20, "(BSNL login failed)"},
          {20, "(BSNL login failed)"},
          {20, "(BSNL UserId Does not exist)"},
          {20, "(BSNL UserId Does not exist)"}},
         {true, false, true, false}},
        {"reasons alternating are told once each",
         {{19, "(Connection refused (111))"},
          {19, "(no answer in time)"},
          {19, "(Connection refused (111))"},
          {19, "(no answer in time)"}},
         {true, true, false, false}},
        {"a time or a port that changed",
         {{19, "at 127.0.0.1:8080 (no answer within 60 s)"},
          {19, "at 127.0.0.1:8081 (no answer within 61 s)"}},
         {true, false}},
        {"a new code forgets the reasons told",
         {{19, "(refused)"}, {20, "(refused)"}, {19, "(refused)"}},
         {true, true, true}},
        {"a success forgets the reasons told",
         {{20, "(BSNL login failed)"},
          {20, "(BSNL UserId Does not exist)"},
          {0, ""},
          {20, "(BSNL login failed)"}},
         {true, true, true}},
    };
    // The alternating case shows that every reason told stays remembered for the episode, not only
    // the last one. The changed port and time case expects reasons that differ only in figures to
    // count as one reason.
    for (const auto& c : cases) {
        FailureEpisode episode;
        std::vector<bool> notified;
        for (const Step& step : c.steps) {
            // A success step carries an empty reason, which Succeeded never sees.
            if (step.code == 0) {
                episode.Succeeded();
                continue;
            }
            std::size_t repeats = 99;
            notified.push_back(episode.Failed(step.code, step.reason, repeats));
        }
        EXPECT_EQ(notified, c.notified) << c.name;
    }
}

}  // namespace

#include "common/told_reasons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ToldReasonsTest, ReasonsDifferingOnlyInAFigureShareAKey) {
    const struct {
        const char* name;
        const char* first;
        const char* second;
        bool same;
    } cases[] = {
        {"a time", "no answer within 60 s", "no answer within 61 s", true},
        {"a port", "127.0.0.1:8080 (Connection refused (111))", "127.0.0.1:9090 (Connection refused (111))",
         true},
        {"a longer figure", "at offset 7", "at offset 123456", true},
        {"an HTTP status alone", "HTTP status 503", "HTTP status 429", true},
        {"different words", "BSNL login failed", "BSNL UserId Does not exist", false},
        {"a figure where there was none", "no answer", "no answer 2", false},
        {"two figures against one", "error 1.2", "error 12", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReasonKey(c.first) == ReasonKey(c.second), c.same) << c.name;
    }
    EXPECT_EQ(ReasonKey("port 8080, try 3"), "port #, try #");
    EXPECT_EQ(ReasonKey(""), "");
}

// Steps: a reason to tell, or "" for the end of the episode.
TEST(ToldReasonsTest, EachReasonIsToldOncePerEpisode) {
    const struct {
        const char* name;
        std::vector<std::string> steps;
        std::vector<bool> told;  // per reason step
    } cases[] = {
        {"the same reason again", {"refused", "refused", "refused"}, {true, false, false}},
        {"a new reason", {"refused", "unknown user", "unknown user"}, {true, true, false}},
        {"two reasons alternating", {"a", "b", "a", "b"}, {true, true, false, false}},
        {"only a figure changed", {"after 60 s", "after 61 s", "after 9 s"}, {true, false, false}},
        {"the end of an episode", {"refused", "", "refused"}, {true, true}},
    };
    for (const auto& c : cases) {
        ToldReasons told;
        std::vector<bool> result;
        for (const std::string& step : c.steps) {
            if (step.empty()) {
                told.Clear();
            } else {
                result.push_back(told.Tell(step));
            }
        }
        EXPECT_EQ(result, c.told) << c.name;
    }
}

TEST(ToldReasonsTest, AnEpisodeKeepsABoundedNumberOfReasons) {
    ToldReasons told;
    const std::string words = "abcdefghijklmnopqrstuvwxyz";
    for (std::size_t i = 0; i < ToldReasons::kMostReasons; ++i) {
        EXPECT_TRUE(told.Tell("reason " + words.substr(i, 1)));
    }
    EXPECT_FALSE(told.Tell("one reason too many"));
    told.Clear();
    EXPECT_TRUE(told.Tell("one reason too many"));
}

}  // namespace

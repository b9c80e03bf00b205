/*
 * Checks the texts at both ends of the action table and in the middle, the text given for
 * out-of-range numbers, and that no two actions share a text. It also checks that a new notice
 * takes its stamp from the active clock, while a default notice has a zero, valid time and no
 * info.
 */
#include "common/event_notice.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/clock.h"
#include "testing/support/fake_clock.h"

TEST(EventNoticeTest, ActionTextsAreTheFixedTableAndOutOfRangeIsNamed) {
    const struct {
        const char* name;
        std::int32_t action;
        std::string text;
    } cases[] = {
        {"first", kActionMailReceived, "Mail Received"},
        {"spool processor started", kActionSpoolProcessorStarted, "Vantrell Spool Processor Started"},
        {"spool processor stopped", kActionSpoolProcessorStopped, "Vantrell Spool Processor Stopped"},
        {"severe error", kActionSevereErrorCondition,
         "Severe Error Condition: Either is Low in memory or Low in Hard Disk Space"},
        {"mail server port", kActionMailServerPortInUse,
         "Vantrell MailServer Could Not Be Started. Error: Specified Port Is In Use Already"},
        {"last", kActionServiceSchedulerStopped, "Vantrell Service Scheduler Stopped"},
        {"one past the last", 43, "Unknown Action (43)"},
        {"negative", -1, "Unknown Action (-1)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ActionText(c.action), c.text) << c.name;
    }
    // A set drops duplicates, so 43 entries in it means every action has its own text.
    std::set<std::string> distinct(ActionNames, ActionNames + kActionCount);
    EXPECT_EQ(distinct.size(), 43u);
}

TEST(EventNoticeTest, NewNoticeIsStampedWithTheActiveClocksLocalTime) {
    FakeClock clock;
    // The fake clock stays installed for this scope, so Now() here and inside MakeEventNotice give
    // the same time.
    ScopedClock scoped(clock);
    auto notice = MakeEventNotice(kActionSMSMessageSent, std::string("+4915"), LOG_SMS);
    EXPECT_EQ(notice->Action, kActionSMSMessageSent);
    EXPECT_EQ(notice->Info.value_or(""), "+4915");
    EXPECT_EQ(notice->LogType, LOG_SMS);
    EXPECT_EQ(notice->Time, OleDateTime::Now());

    EventNotice blank;
    EXPECT_EQ(blank.Time.Days(), 0.0);
    EXPECT_EQ(blank.Time.GetStatus(), OleDateTime::kValid);
    EXPECT_FALSE(blank.Info.has_value());
}

/*
 * Checks the log-type filter, the newest-first order under different row limits, and the three
 * displayed columns of a row. Every notice is built with the same fixed time and action.
 */
#include "host/core/log_model.h"

#include <gtest/gtest.h>

namespace {
EventNotice Notice(std::int32_t log_type, const char* info) {
    EventNotice notice;
    notice.Time = OleDateTime(2026, 1, 2, 3, 4, 5);
    notice.Action = kActionSMSMessageSent;
    // A null info leaves Info unset, so the row's information column comes out empty.
    if (info != nullptr) {
        notice.Info = info;
    }
    notice.LogType = log_type;
    return notice;
}
}  // namespace

TEST(LogModelTest, EachLogShowsItsOwnTypeAndTheAllLogShowsEveryType) {
    CAllLogModel all(LOG_ALL, 0);
    CAllLogModel sms(LOG_SMS, 0);
    // Types 9 and -1 show that the all-events log accepts even types outside the known ones.
    for (std::int32_t type : {LOG_SMS, LOG_MAIL, 9, -1}) {
        EventNotice notice = Notice(type, "x");
        all.OnNotice(notice);
        sms.OnNotice(notice);
    }
    EXPECT_EQ(all.rowCount(), 4);
    EXPECT_EQ(sms.rowCount(), 1);
}

TEST(LogModelTest, NewestRowIsOnTopAndTheLimitDropsTheOldest) {
    const struct {
        const char* name;
        std::uint32_t limit;
        int rows_after_five;
    } cases[] = {{"no limit (0)", 0, 5}, {"limit 3", 3, 3}, {"limit 1", 1, 1}};
    for (const auto& c : cases) {
        CAllLogModel model(LOG_ALL, c.limit);
        for (int i = 0; i < 5; ++i) {
            // Infos "0" to "4" arrive in that order, so "4" must end up on top.
            model.OnNotice(Notice(LOG_SMS, std::to_string(i).c_str()));
        }
        ASSERT_EQ(model.rowCount(), c.rows_after_five) << c.name;
        EXPECT_EQ(model.Rows().front().Info, "4") << c.name;
        // The bottom row is 5 minus the rows kept. Limit 3 keeps "4", "3", "2", so the bottom is
        // "2"; with no limit the bottom is "0".
        EXPECT_EQ(model.Rows().back().Info, std::to_string(5 - c.rows_after_five)) << c.name;
    }
}

TEST(LogModelTest, RowShowsTimeActionAndEmptyInfoForNull) {
    CAllLogModel model(LOG_ALL, 0);
    model.OnNotice(Notice(LOG_ALL, nullptr));
    // The day comes before the month in the date/time column.
    EXPECT_EQ(model.data(model.index(0, 0)).toString().toStdString(), "02/01/2026 03:04:05");
    EXPECT_EQ(model.data(model.index(0, 1)).toString().toStdString(), "SMS Message Sent");
    EXPECT_EQ(model.data(model.index(0, 2)).toString().toStdString(), "");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString().toStdString(), "INFORMATION");
}

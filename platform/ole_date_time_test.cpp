/*
 * Checks OleDateTime, which holds a point in time as days counted from 1899-12-30, with the time
 * of day as the fraction, plus a status of valid, invalid or null. The tests build values from
 * calendar fields, raw day counts, time points, std::tm and the active clock. They read the values
 * back through the component getters, ToTm, the text forms and arithmetic. Tests that touch local
 * time pin TZ with ScopedTimeZone, so their results do not depend on the machine's zone.
 */
#include "platform/ole_date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "testing/support/fake_clock.h"

using namespace std::chrono_literals;

namespace {

// Pins the local time zone for one test, then restores the one before.
class ScopedTimeZone {
public:
    // Saves any existing TZ before overwriting it, and calls tzset so the C library reloads the
    // zone that local-time conversions use.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            m_Old = old;
            m_HadOld = true;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    // Restores the saved TZ, or removes it when there was none. Nested scopes unwind in reverse
    // order: in the UTC then CET-1 test, CET-1 is undone first and UTC next.
    ~ScopedTimeZone() {
        if (m_HadOld) {
            setenv("TZ", m_Old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::string m_Old;
    // Tells an unset TZ apart from a set one, which m_Old alone could not do.
    bool m_HadOld = false;
};

// Whole seconds from the Unix epoch plus milliseconds; seconds may be negative, as in
// Utc(-2209226400).
std::chrono::system_clock::time_point Utc(std::int64_t seconds, int millis = 0) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)) +
           std::chrono::milliseconds(millis);
}

}  // namespace

// Each case checks both directions: fields to day count, then that count back to the same fields.
// Before day zero, the whole part counts back but the fraction still counts forward from that
// day's midnight. So 1899-12-29 06:00 is day -1 plus a quarter day, written -1.25, not -0.75.
TEST(OleDateTimeTest, DatesBecomeTheKnownDayCounts) {
    const struct {
        const char* name;
        int y, mo, d, h, mi, s;
        double days;
    } cases[] = {
        {"the zero date", 1899, 12, 30, 0, 0, 0, 0.0},
        {"1900-01-01", 1900, 1, 1, 0, 0, 0, 2.0},
        {"2000-01-01 noon", 2000, 1, 1, 12, 0, 0, 36526.5},
        {"unix epoch", 1970, 1, 1, 0, 0, 0, 25569.0},
        {"day before zero, 06:00: fraction counts forward", 1899, 12, 29, 6, 0, 0, -1.25},
        {"day before zero, 18:00", 1899, 12, 29, 18, 0, 0, -1.75},
        {"two days before zero", 1899, 12, 28, 0, 0, 0, -2.0},
        {"1800-01-01", 1800, 1, 1, 0, 0, 0, -36522.0},
        {"first valid day", 100, 1, 1, 0, 0, 0, -657434.0},
        {"last valid day", 9999, 12, 31, 0, 0, 0, 2958465.0},
        {"leap day 2000", 2000, 2, 29, 0, 0, 0, 36585.0},
    };
    for (const auto& c : cases) {
        OleDateTime date(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(date.GetStatus(), OleDateTime::kValid) << c.name;
        EXPECT_DOUBLE_EQ(date.Days(), c.days) << c.name;
        // Builds from the expected count rather than from date.Days(), so a wrong Days() cannot
        // hide a wrong reading.
        OleDateTime back(c.days);
        EXPECT_EQ(back.GetYear(), c.y) << c.name;
        EXPECT_EQ(back.GetMonth(), c.mo) << c.name;
        EXPECT_EQ(back.GetDay(), c.d) << c.name;
        EXPECT_EQ(back.GetHour(), c.h) << c.name;
        EXPECT_EQ(back.GetMinute(), c.mi) << c.name;
        EXPECT_EQ(back.GetSecond(), c.s) << c.name;
    }
}

// Any out-of-range field, including 29 February in a year that is not a leap year, gives kInvalid,
// a count of 0 and components that read -1.
TEST(OleDateTimeTest, BadComponentsGiveAnInvalidZero) {
    const struct {
        const char* name;
        int y, mo, d, h, mi, s;
    } cases[] = {
        {"month 13", 2000, 13, 1, 0, 0, 0},
        {"month 0", 2000, 0, 1, 0, 0, 0},
        {"1900 is no leap year", 1900, 2, 29, 0, 0, 0},
        {"31 April", 2021, 4, 31, 0, 0, 0},
        {"hour 24", 2000, 1, 1, 24, 0, 0},
        {"minute 60", 2000, 1, 1, 0, 60, 0},
        {"second 60", 2000, 1, 1, 0, 0, 60},
        {"year 99", 99, 1, 1, 0, 0, 0},
        {"year 10000", 10000, 1, 1, 0, 0, 0},
        {"negative second", 2000, 1, 1, 0, 0, -1},
    };
    for (const auto& c : cases) {
        OleDateTime date(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(date.GetStatus(), OleDateTime::kInvalid) << c.name;
        EXPECT_EQ(date.Days(), 0.0) << c.name;
        EXPECT_EQ(date.GetYear(), -1) << c.name;
    }
}

// 2958466.0 is one day past the last valid day, 2958465.0, and -657435.0 is one before the first,
// -657434.0, so both limits are inclusive. A null or invalid status fails even when the count is
// in range.
TEST(OleDateTimeTest, ValuesOutsideTheRangeOrNotValidHaveNoComponents) {
    const struct {
        const char* name;
        OleDateTime date;
    } cases[] = {
        {"null status", OleDateTime(36526.5, OleDateTime::kNull)},
        {"invalid status", OleDateTime(36526.5, OleDateTime::kInvalid)},
        {"after 9999", OleDateTime(2958466.0)},
        {"before 100", OleDateTime(-657435.0)},
        {"not a number", OleDateTime(std::numeric_limits<double>::quiet_NaN())},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.date.IsValid()) << c.name;
        EXPECT_EQ(c.date.GetDay(), -1) << c.name;
        EXPECT_EQ(c.date.GetDayOfWeek(), -1) << c.name;
        std::tm fields{};
        EXPECT_FALSE(c.date.ToTm(fields)) << c.name;
        EXPECT_EQ(c.date.DefaultText(), "") << c.name;
    }
}

// The whole part of -0.25 is 0, so the date is 1899-12-30, and the quarter-day fraction gives
// 06:00.
TEST(OleDateTimeTest, NegativeFractionWithinDayZeroIsTheTimeOfDayZero) {
    OleDateTime date(-0.25);
    EXPECT_EQ(date.GetYear(), 1899);
    EXPECT_EQ(date.GetMonth(), 12);
    EXPECT_EQ(date.GetDay(), 30);
    EXPECT_EQ(date.GetHour(), 6);
}

// Components come from the count rounded to the nearest second: 0.7 s past noon reads as second 1,
// and 0.4 s as second 0.
TEST(OleDateTimeTest, ComponentsRoundToTheNearestSecond) {
    EXPECT_EQ(OleDateTime(36526.5 + 0.7 / 86400).GetSecond(), 1);
    EXPECT_EQ(OleDateTime(36526.5 + 0.4 / 86400).GetSecond(), 0);
    // 23:59:59.6 is the next day's midnight.
    OleDateTime late(36526.0 + (86399.6 / 86400));
    EXPECT_EQ(late.GetDay(), 2);
    EXPECT_EQ(late.GetHour(), 0);
}

// GetDayOfWeek runs from 1 for Sunday to 7 for Saturday, so Saturday 2000-01-01 reads 7 and a
// Monday reads 2. GetDayOfYear starts at 1, so 31 December of leap year 2000 is 366.
TEST(OleDateTimeTest, DayOfWeekAndDayOfYear) {
    const struct {
        const char* name;
        OleDateTime date;
        int day_of_week;
        int day_of_year;
    } cases[] = {
        {"2000-01-01 was a Saturday", OleDateTime(2000, 1, 1, 0, 0, 0), 7, 1},
        {"2026-12-14 is a Monday", OleDateTime(2026, 12, 14, 15, 0, 0), 2, 348},
        {"2000-12-31, leap year", OleDateTime(2000, 12, 31, 0, 0, 0), 1, 366},
        {"1899-12-29 was a Friday", OleDateTime(-1.75), 6, 363},
        {"1800-01-01 was a Wednesday", OleDateTime(1800, 1, 1, 0, 0, 0), 4, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.date.GetDayOfWeek(), c.day_of_week) << c.name;
        EXPECT_EQ(c.date.GetDayOfYear(), c.day_of_year) << c.name;
    }
}

// Under UTC the 250 ms become 0.25/86400 of a day; the 1e-9-day tolerance is under 0.1 ms. Under
// CET-1 the same instant reads 13:00 local time and converts back to the same UTC instant.
TEST(OleDateTimeTest, TimePointsConvertAsLocalTimeKeepingMilliseconds) {
    ScopedTimeZone zone("UTC");
    const auto noon = Utc(946728000, 250);  // 2000-01-01 12:00:00.250 UTC
    OleDateTime date = OleDateTime::FromTimePoint(noon);
    EXPECT_NEAR(date.Days(), 36526.5 + 0.25 / 86400, 1e-9);
    std::chrono::system_clock::time_point back;
    ASSERT_TRUE(date.ToTimePoint(back));
    EXPECT_EQ(back, noon);

    ScopedTimeZone east("CET-1");  // one hour ahead of UTC, no daylight saving
    date = OleDateTime::FromTimePoint(noon);
    EXPECT_EQ(date.GetHour(), 13);
    ASSERT_TRUE(date.ToTimePoint(back));
    EXPECT_EQ(back, noon);
}

// On the real time line, -1.25 lies 0.75 days before day zero, and 1970-01-01 is day 25569. So the
// instant is (-0.75 - 25569) × 86400 = -2209226400 Unix seconds.
TEST(OleDateTimeTest, DatesBeforeTheUnixEpochConvertToo) {
    ScopedTimeZone zone("UTC");
    OleDateTime date(1899, 12, 29, 6, 0, 0);
    std::chrono::system_clock::time_point when;
    ASSERT_TRUE(date.ToTimePoint(when));
    EXPECT_EQ(when, Utc(-2209226400));  // 1899-12-29 06:00 UTC
    EXPECT_DOUBLE_EQ(OleDateTime::FromTimePoint(when).Days(), -1.25);
}

// The fake clock stands at 12:00:00.999, yet Now gives exactly 36526.5, so the 999 ms are dropped,
// not rounded up.
TEST(OleDateTimeTest, NowReadsTheActiveClockInWholeSeconds) {
    ScopedTimeZone zone("UTC");
    FakeClock clock(FakeClock::kWaitsRunOut, Utc(946728000, 999));
    ScopedClock use(clock);
    OleDateTime now = OleDateTime::Now();
    EXPECT_DOUBLE_EQ(now.Days(), 36526.5);
    EXPECT_EQ(now.GetStatus(), OleDateTime::kValid);
}

// std::tm counts years from 1900 and months, weekdays and days of the year from 0. So 2026 is 126,
// December is 11, Monday is 1 and day 348 of the year is 347.
TEST(OleDateTimeTest, ToTmFillsTheBrokenDownFields) {
    std::tm fields{};
    ASSERT_TRUE(OleDateTime(2026, 12, 14, 15, 25, 6).ToTm(fields));
    EXPECT_EQ(fields.tm_year, 126);
    EXPECT_EQ(fields.tm_mon, 11);
    EXPECT_EQ(fields.tm_mday, 14);
    EXPECT_EQ(fields.tm_hour, 15);
    EXPECT_EQ(fields.tm_min, 25);
    EXPECT_EQ(fields.tm_sec, 6);
    EXPECT_EQ(fields.tm_wday, 1);
    EXPECT_EQ(fields.tm_yday, 347);
    EXPECT_EQ(OleDateTime::FromTm(fields), OleDateTime(2026, 12, 14, 15, 25, 6));
}

// DefaultText leaves out the time at midnight and the date on day zero; the zero date shows only
// as midnight.
TEST(OleDateTimeTest, TextForms) {
    const struct {
        const char* name;
        OleDateTime date;
        std::string text;
    } cases[] = {
        {"afternoon", OleDateTime(2026, 12, 14, 15, 25, 6), "12/14/2026 3:25:06 PM"},
        {"just after midnight", OleDateTime(2026, 1, 2, 0, 0, 1), "1/2/2026 12:00:01 AM"},
        {"midnight shows the date only", OleDateTime(2026, 1, 2, 0, 0, 0), "1/2/2026"},
        {"day zero shows the time only", OleDateTime(0.5), "12:00:00 PM"},
        {"the zero date", OleDateTime(), "12:00:00 AM"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.date.DefaultText(), c.text) << c.name;
    }
    EXPECT_EQ(OleDateTime(2026, 12, 14, 15, 25, 6).Format("%Y-%m-%d %H:%M:%S"), "2026-12-14 15:25:06");
}

// Arithmetic and comparison use the real time line, where -1.25 (1899-12-29 06:00) is -0.75.
// Adding one day gives 0.25, -1.25 sorts before -1.5, and -0.25 equals 0.25. Equality also
// compares status.
TEST(OleDateTimeTest, ArithmeticFollowsTheRealTimeLineAcrossDayZero) {
    OleDateTime before(-1.25);  // 1899-12-29 06:00
    EXPECT_DOUBLE_EQ(before.AddDays(1.0).Days(), 0.25);
    EXPECT_DOUBLE_EQ(OleDateTime(0.25).AddDays(-1.0).Days(), -1.25);
    EXPECT_DOUBLE_EQ(OleDateTime(0.25).DaysSince(before), 1.0);
    EXPECT_TRUE(before < OleDateTime(-1.5));  // 06:00 comes before 12:00 of the same day
    EXPECT_TRUE(OleDateTime(-0.25) == OleDateTime(0.25));
    EXPECT_FALSE(OleDateTime(1.0) == OleDateTime(1.0, OleDateTime::kNull));
}

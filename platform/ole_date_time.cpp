/*
 * Converts between the stored day-count form and calendar components, time points and text.
 * Reading goes stored → LinearFromStored → Split, which rounds and uses day-number arithmetic to
 * get civil fields. Building goes the other way: LinearFromFields → StoredFromLinear, after
 * ComponentsValid has accepted the fields. Components and text are rounded to whole seconds, while
 * ToTimePoint keeps milliseconds. Local time enters through localtime_r and leaves through mktime.
 * Arithmetic and comparison of valid values work on the linear form, so they order correctly
 * across 1899-12-30.
 */
#include "platform/ole_date_time.h"

#include <cmath>
#include <vector>

#include "platform/clock.h"
#include "platform/format.h"

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kMillisPerDay = kSecondsPerDay * 1000;
// Days from 1899-12-30 to 1970-01-01.
constexpr std::int64_t kUnixEpochDay = 25569;
// A valid value lies strictly between these day counts (0100-01-01 00:00 to 9999-12-31 23:59:59.999).
constexpr double kLowestDays = -657435.0;
constexpr double kBeyondDays = 2958466.0;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    // C++ division truncates toward zero, so one is subtracted when a remainder exists and the
    // signs differ. FloorDiv(-1, 7) = 0 - 1 = -1, and FloorDiv(7, 7) = 1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so January and February belong to the year before and a leap day
    // falls at the very end of the shifted year.
    y -= m <= 2;
    // Gregorian dates repeat every 400 years, which is 146097 days, so yoe stays within 0 to 399.
    const std::int64_t era = FloorDiv(y, 400);
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March; (153 * mp + 2) / 5 sums the month lengths from March, giving 0 for March
    // and 31 for April.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Worked check: 1970-01-01 gives y = 1969, era 4, doy 306, doe 135080. Then 4 * 146097 +
    // 135080 = 719468, so the result is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    // The inverse of DaysFromCivil: z is moved so that it counts from the same March-based origin.
    z += 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days inside the era before dividing by 365, giving the year of the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // Months 1 and 2 belong to the next calendar year in the March-based count.
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Expects a month of 1 to 12; ComponentsValid checks the month before it calls this.
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// The stored form turned into a position on the real time line, in days since 1899-12-30: before that
// day the fraction counts forward, so -1.25 (1899-12-29 06:00) is -0.75.
double LinearFromStored(double stored) {
    if (stored >= 0.0) {
        return stored;
    }
    const double whole = std::trunc(stored);
    // Example: stored -0.5 has a whole part of -0 and gives 0.5, the same instant as stored 0.5.
    return whole + (whole - stored);
}

double StoredFromLinear(double linear) {
    if (linear >= 0.0) {
        return linear;
    }
    // Example: linear -0.75 gives a floor of -1 and a fraction of 0.25, so the stored value is
    // -1.25. No linear value maps to a stored value between -1 and 0.
    const double whole = std::floor(linear);
    return whole - (linear - whole);
}

struct Fields {
    std::int64_t unix_day;  // days since 1970-01-01
    int year, month, day, hour, minute, second, millisecond;
};

// Splits a linear day count, rounded to `unit_ms` milliseconds (1000: whole seconds, 1: milliseconds).
Fields Split(double linear, std::int64_t unit_ms) {
    // Rounding can carry into the next day: 23:59:59.7 rounded to seconds becomes 00:00:00 of the
    // following day.
    const double units = std::round(linear * static_cast<double>(kMillisPerDay / unit_ms));
    const std::int64_t millis = static_cast<std::int64_t>(units) * unit_ms;
    Fields f{};
    // FloorDiv keeps in_day non-negative. Linear -0.75 gives -64800000 ms, which is day -1 with
    // 21600000 ms left, that is 06:00.
    const std::int64_t ole_day = FloorDiv(millis, kMillisPerDay);
    std::int64_t in_day = millis - ole_day * kMillisPerDay;
    f.unix_day = ole_day - kUnixEpochDay;
    CivilFromDays(f.unix_day, f.year, f.month, f.day);
    f.hour = static_cast<int>(in_day / 3600000);
    in_day %= 3600000;
    f.minute = static_cast<int>(in_day / 60000);
    in_day %= 60000;
    f.second = static_cast<int>(in_day / 1000);
    f.millisecond = static_cast<int>(in_day % 1000);
    return f;
}

// Performs no range checks; each caller runs ComponentsValid first.
double LinearFromFields(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    const std::int64_t ole_day =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kUnixEpochDay;
    const std::int64_t in_day =
        ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
    return static_cast<double>(ole_day) + static_cast<double>(in_day) / static_cast<double>(kMillisPerDay);
}

bool ComponentsValid(int year, int month, int day, int hour, int minute, int second) {
    // Short-circuit order matters: month is checked before DaysInMonth indexes its table with it.
    return year >= 100 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
           second >= 0 && second <= 59;
}

}  // namespace

OleDateTime::OleDateTime(int year, int month, int day, int hour, int minute, int second) {
    SetDateTime(year, month, day, hour, minute, second);
}

bool OleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
    if (!ComponentsValid(year, month, day, hour, minute, second)) {
        // A rejected value is left at 0 with kInvalid, whatever it held before.
        m_dDays = 0.0;
        m_nStatus = kInvalid;
        return false;
    }
    m_dDays = StoredFromLinear(LinearFromFields(year, month, day, hour, minute, second, 0));
    m_nStatus = kValid;
    return true;
}

OleDateTime OleDateTime::Now() {
    return FromTimePoint(std::chrono::floor<std::chrono::seconds>(ActiveClock().WallNow()));
}

OleDateTime OleDateTime::FromTimePoint(std::chrono::system_clock::time_point when) {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    const std::int64_t millis = since_epoch.count();
    // FloorDiv keeps the millisecond in 0 to 999 before 1970: -1 ms gives second -1 and
    // millisecond 999.
    const std::int64_t seconds = FloorDiv(millis, 1000);
    const int millisecond = static_cast<int>(millis - seconds * 1000);
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return OleDateTime(0.0, kInvalid);
    }
    const int year = local.tm_year + 1900;
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second stays in its minute
    // A local year outside 100 to 9999 gives an invalid value rather than one out of range.
    if (!ComponentsValid(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, second)) {
        return OleDateTime(0.0, kInvalid);
    }
    return OleDateTime(StoredFromLinear(LinearFromFields(year, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                                         local.tm_min, second, millisecond)));
}

OleDateTime OleDateTime::FromTm(const std::tm& fields) {
    // Goes through the validating constructor, so unnormalised fields such as tm_sec 60 or tm_mday
    // 32 give an invalid value instead of being carried over.
    return OleDateTime(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                       fields.tm_min, fields.tm_sec);
}

bool OleDateTime::IsValid() const {
    // A kValid status alone is not enough: a NaN or out-of-range day count is also not valid.
    return m_nStatus == kValid && std::isfinite(m_dDays) && m_dDays > kLowestDays && m_dDays < kBeyondDays;
}

namespace {

// The components of a valid value, rounded to the second; false when not valid.
bool SplitValid(const OleDateTime& date, Fields& fields) {
    if (!date.IsValid()) {
        return false;
    }
    fields = Split(LinearFromStored(date.Days()), 1000);
    return true;
}

}  // namespace

int OleDateTime::GetYear() const {
    Fields f{};
    return SplitValid(*this, f) ? f.year : -1;
}

int OleDateTime::GetMonth() const {
    Fields f{};
    return SplitValid(*this, f) ? f.month : -1;
}

int OleDateTime::GetDay() const {
    Fields f{};
    return SplitValid(*this, f) ? f.day : -1;
}

int OleDateTime::GetHour() const {
    Fields f{};
    return SplitValid(*this, f) ? f.hour : -1;
}

int OleDateTime::GetMinute() const {
    Fields f{};
    return SplitValid(*this, f) ? f.minute : -1;
}

int OleDateTime::GetSecond() const {
    Fields f{};
    return SplitValid(*this, f) ? f.second : -1;
}

int OleDateTime::GetDayOfWeek() const {
    Fields f{};
    if (!SplitValid(*this, f)) {
        return -1;
    }
    // 1970-01-01 was a Thursday (4 counting from Sunday = 0).
    const std::int64_t shifted = f.unix_day + 4;
    // Example: 1970-01-01 is unix_day 0, shifted to 4, so it returns 5 (Thursday). Day -1 gives 4,
    // a Wednesday; FloorDiv keeps the remainder non-negative.
    return static_cast<int>(shifted - FloorDiv(shifted, 7) * 7) + 1;
}

int OleDateTime::GetDayOfYear() const {
    Fields f{};
    // Days since 1 January of the same year, plus one: 1970-02-01 is unix_day 31, so it returns
    // 32.
    return SplitValid(*this, f) ? static_cast<int>(f.unix_day - DaysFromCivil(f.year, 1, 1)) + 1 : -1;
}

bool OleDateTime::ToTimePoint(std::chrono::system_clock::time_point& when) const {
    if (!IsValid()) {
        return false;
    }
    // Split at one millisecond, so the milliseconds survive into the time point.
    const Fields f = Split(LinearFromStored(m_dDays), 1);
    std::tm local{};
    local.tm_year = f.year - 1900;
    local.tm_mon = f.month - 1;
    local.tm_mday = f.day;
    local.tm_hour = f.hour;
    local.tm_min = f.minute;
    local.tm_sec = f.second;
    // tm_isdst -1 lets mktime decide whether daylight saving applies at that local time.
    local.tm_isdst = -1;
    local.tm_yday = -1;  // mktime fills it in on success; -1 is also a valid time_t
    const std::time_t t = mktime(&local);
    if (local.tm_yday < 0) {
        return false;
    }
    when = std::chrono::system_clock::time_point(std::chrono::seconds(t)) +
           std::chrono::milliseconds(f.millisecond);
    return true;
}

bool OleDateTime::ToTm(std::tm& fields) const {
    if (!IsValid()) {
        return false;
    }
    const Fields f = Split(LinearFromStored(m_dDays), 1000);
    fields = std::tm{};
    fields.tm_year = f.year - 1900;
    fields.tm_mon = f.month - 1;
    fields.tm_mday = f.day;
    fields.tm_hour = f.hour;
    fields.tm_min = f.minute;
    fields.tm_sec = f.second;
    // GetDayOfWeek and GetDayOfYear split at the same rounding, so they agree with the fields
    // above; both are shifted from 1-based to the 0-based tm range.
    fields.tm_wday = GetDayOfWeek() - 1;
    fields.tm_yday = GetDayOfYear() - 1;
    fields.tm_isdst = -1;
    return true;
}

std::string OleDateTime::Format(const char* pattern) const {
    std::tm fields{};
    if (pattern == nullptr || *pattern == '\0' || !ToTm(fields)) {
        return std::string();
    }
    // strftime gives 0 both for "too small" and for an empty result: grow a few times, then give up.
    for (std::size_t size = 64; size <= 64 * 1024; size *= 4) {
        std::vector<char> buffer(size);
        const std::size_t length = std::strftime(buffer.data(), buffer.size(), pattern, &fields);
        // The buffer grows 64, 256, 1024, 4096, 16384 and 65536 bytes; a pattern still giving 0 at
        // the largest size yields "".
        if (length > 0) {
            return std::string(buffer.data(), length);
        }
    }
    return std::string();
}

std::string OleDateTime::DefaultText() const {
    if (!IsValid()) {
        return std::string();
    }
    const Fields f = Split(LinearFromStored(m_dDays), 1000);
    // Hour 0 reads as 12 AM, hour 12 as 12 PM, and hour 13 as 1 PM.
    const int hour12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
    const std::string time =
        ::Format("%d:%02d:%02d %s", hour12, f.minute, f.second, f.hour < 12 ? "AM" : "PM");
    // Day -25569 since 1970 is stored day 0, 1899-12-30. This check comes before the midnight one,
    // so day 0 at midnight reads "12:00:00 AM".
    if (f.unix_day == -kUnixEpochDay) {
        return time;
    }
    const std::string date = ::Format("%d/%d/%d", f.month, f.day, f.year);
    if (f.hour == 0 && f.minute == 0 && f.second == 0) {
        return date;
    }
    return date + " " + time;
}

OleDateTime OleDateTime::AddDays(double days) const {
    // The status is carried over unchanged, even when it is not valid. Stored -1.25 plus one day
    // is linear 0.25, which is stored 0.25 (1899-12-30 06:00).
    return OleDateTime(StoredFromLinear(LinearFromStored(m_dDays) + days), m_nStatus);
}

double OleDateTime::DaysSince(const OleDateTime& other) const {
    // Does not look at either status.
    return LinearFromStored(m_dDays) - LinearFromStored(other.m_dDays);
}

bool OleDateTime::operator==(const OleDateTime& other) const {
    // Values with different statuses are never equal; values that are not valid compare by their
    // raw stored count.
    if (m_nStatus != other.m_nStatus) {
        return false;
    }
    if (m_nStatus != kValid) {
        return m_dDays == other.m_dDays;
    }
    // In linear form stored -0.5 and 0.5 are the same instant, so they compare equal.
    return LinearFromStored(m_dDays) == LinearFromStored(other.m_dDays);
}

bool OleDateTime::operator<(const OleDateTime& other) const {
    if (m_nStatus != kValid || other.m_nStatus != kValid) {
        // Compares raw stored counts, which across 1899-12-30 need not follow time order.
        return m_dDays < other.m_dDays;
    }
    return LinearFromStored(m_dDays) < LinearFromStored(other.m_dDays);
}

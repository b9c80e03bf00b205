// ole_date_time.h: a calendar date and time kept the way spool files and event notices store it:
// days since 1899-12-30 00:00 as a double (the fraction is the time of day) and a status.
#pragma once
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

// A value type; copy freely. No time zone of its own: Now() and the time-point conversions read and
// write local time, as the spool files and the statistics expect.
//
// Before 1899-12-30 the whole days count down but the fraction still counts forward through the day:
// 1899-12-29 06:00 is -1.25 (not -0.75), so the value's magnitude grows with the time of day there.
// Components are rounded to the nearest second (a stored 12:00:00.7 reads as 12:00:01); the
// time-point conversions keep milliseconds.
class OleDateTime {
public:
    enum Status : std::int32_t { kValid = 0, kInvalid = 1, kNull = 2 };

    OleDateTime() = default;  // 0.0 = 1899-12-30 00:00, valid
    explicit OleDateTime(double days, Status status = kValid) : m_dDays(days), m_nStatus(status) {}
    // Invalid (value 0) when a component is out of range: year 100-9999, month 1-12, day within the
    // month, hour 0-23, minute and second 0-59.
    OleDateTime(int year, int month, int day, int hour, int minute, int second);

    // Current local time, from ActiveClock().WallNow(), in whole seconds.
    static OleDateTime Now();
    // Local time of a calendar time point, keeping milliseconds.
    static OleDateTime FromTimePoint(std::chrono::system_clock::time_point when);
    // From the fields tm_year, tm_mon, tm_mday, tm_hour, tm_min, tm_sec of a broken-down time.
    static OleDateTime FromTm(const std::tm& fields);

    // Same rules as the constructor; returns false (and leaves the value invalid) on a bad component.
    bool SetDateTime(int year, int month, int day, int hour, int minute, int second);
    void SetStatus(Status status) { m_nStatus = status; }

    double Days() const { return m_dDays; }
    Status GetStatus() const { return m_nStatus; }
    // Valid status and a day count from 0100-01-01 (-657434) to 9999-12-31 23:59:59 (2958465.99999).
    bool IsValid() const;

    // Components; -1 when the value is not valid.
    int GetYear() const;
    int GetMonth() const;      // 1-12
    int GetDay() const;        // 1-31
    int GetHour() const;       // 0-23
    int GetMinute() const;     // 0-59
    int GetSecond() const;     // 0-59
    int GetDayOfWeek() const;  // 1 = Sunday ... 7 = Saturday
    int GetDayOfYear() const;  // 1 = 1 January

    // The value read as local time. False (and `when`/`fields` untouched) when not valid.
    bool ToTimePoint(std::chrono::system_clock::time_point& when) const;
    // Fills tm_year..tm_sec, tm_wday, tm_yday and tm_isdst = -1.
    bool ToTm(std::tm& fields) const;

    // strftime-style text of the components; "" when not valid.
    std::string Format(const char* pattern) const;
    // The class library's default text (US English form): "12/14/2026 3:25:06 PM"; only the date
    // when the time is midnight, only the time on day 0. "" when not valid.
    std::string DefaultText() const;

    // Day arithmetic on the real time line (so it also works across 1899-12-30).
    OleDateTime AddDays(double days) const;
    // This minus `other`, in days, on the real time line.
    double DaysSince(const OleDateTime& other) const;

    // Comparisons by point in time; a status other than valid compares by day count only.
    bool operator==(const OleDateTime& other) const;
    bool operator<(const OleDateTime& other) const;
    bool operator!=(const OleDateTime& other) const { return !(*this == other); }
    bool operator>(const OleDateTime& other) const { return other < *this; }
    bool operator<=(const OleDateTime& other) const { return !(other < *this); }
    bool operator>=(const OleDateTime& other) const { return !(*this < other); }

private:
    double m_dDays = 0.0;
    Status m_nStatus = kValid;
};

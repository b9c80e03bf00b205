// db_value.h: the typed values that statements take as parameters and hand back from result rows.
#pragma once
#include <cstdint>
#include <string>
#include <variant>

#include "platform/clock.h"
#include "platform/ole_date_time.h"

// A calendar date and time as the database stores it: local time, no time zone, whole seconds.
struct DbTimestamp {
    int year = 1900;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const DbTimestamp& other) const = default;
    // "YYYY-MM-DD HH:MM:SS", for logs and tests.
    std::string Text() const;
};

// Local time of a calendar time point, cut to whole seconds.
DbTimestamp LocalTimestamp(WallTimePoint when);
// The current local time of ActiveClock(), in whole seconds.
DbTimestamp NowLocalTimestamp();
// The same moment as an OleDateTime (invalid when a component is out of range).
OleDateTime ToOleDateTime(const DbTimestamp& stamp);

enum class DbType { kText, kInteger, kTimestamp };

// A parameter or a result cell: text (bytes), a 32-bit integer, a timestamp, or NULL of one of
// these types. A value type; copy freely.
class DbValue {
public:
    DbValue() = default;  // NULL text
    DbValue(std::string text) : m_Value(std::move(text)) {}
    DbValue(const char* text) : m_Value(std::string(text)) {}
    DbValue(std::int32_t number) : m_Value(number) {}
    DbValue(const DbTimestamp& stamp) : m_Value(stamp) {}

    // NULL of a type, so the database sees a parameter of the column's kind.
    static DbValue Null(DbType type);

    bool IsNull() const { return m_Value.index() == 0; }
    DbType Type() const;
    // The value, or "" / 0 / a default timestamp when it is NULL or of another type.
    const std::string& Text() const;
    std::int32_t Int() const;
    const DbTimestamp& Timestamp() const;

private:
    std::variant<std::monostate, std::string, std::int32_t, DbTimestamp> m_Value;
    DbType m_NullType = DbType::kText;  // the type of a NULL
};

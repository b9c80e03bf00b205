// db_value.cpp: typed database values and local timestamps.
#include "common/db/db_value.h"

#include <ctime>

#include "platform/format.h"

std::string DbTimestamp::Text() const {
    // The precision pads each number with zeros, so year 987, month 3 prints as "0987-03".
    return Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", year, month, day, hour, minute, second);
}

DbTimestamp LocalTimestamp(WallTimePoint when) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(when));
    std::tm fields{};
    localtime_r(&seconds, &fields);
    DbTimestamp stamp;
    // tm_year counts years from 1900 and tm_mon counts months from 0, hence the two offsets.
    stamp.year = fields.tm_year + 1900;
    stamp.month = fields.tm_mon + 1;
    stamp.day = fields.tm_mday;
    stamp.hour = fields.tm_hour;
    stamp.minute = fields.tm_min;
    stamp.second = fields.tm_sec;
    return stamp;
}

DbTimestamp NowLocalTimestamp() {
    // Uses whatever clock ActiveClock() returns, so a replaced clock also drives this.
    return LocalTimestamp(ActiveClock().WallNow());
}

OleDateTime ToOleDateTime(const DbTimestamp& stamp) {
    return OleDateTime(stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second);
}

DbValue DbValue::Null(DbType type) {
    DbValue value;
    // m_Value stays monostate, so IsNull() holds; only the type that Type() reports changes.
    value.m_NullType = type;
    return value;
}

DbType DbValue::Type() const {
    // The cases follow the order of the variant's alternatives. Index 0 (monostate, NULL) falls to
    // default and reports m_NullType.
    switch (m_Value.index()) {
        case 1:
            return DbType::kText;
        case 2:
            return DbType::kInteger;
        case 3:
            return DbType::kTimestamp;
        default:
            return m_NullType;
    }
}

const std::string& DbValue::Text() const {
    // A static empty string keeps the returned reference valid when the value is NULL or not text.
    static const std::string kEmpty;
    const auto* text = std::get_if<std::string>(&m_Value);
    return text ? *text : kEmpty;
}

std::int32_t DbValue::Int() const {
    const auto* number = std::get_if<std::int32_t>(&m_Value);
    return number ? *number : 0;
}

const DbTimestamp& DbValue::Timestamp() const {
    static const DbTimestamp kDefault;
    const auto* stamp = std::get_if<DbTimestamp>(&m_Value);
    return stamp ? *stamp : kDefault;
}

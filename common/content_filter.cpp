// content_filter.cpp: repeat counting and block lists.
#include "common/content_filter.h"

#include <mutex>

#include "common/db/db_statement.h"
#include "common/debug_log.h"
#include "platform/clock.h"

namespace {

// Tab, line feed, vertical tab, form feed and carriage return lie in '\t'..'\r', so with the blank
// this is the "C" white-space set, taken without looking at the locale.
bool IsAsciiSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// True for a byte that is printable, not blank and neither a digit nor a letter; no byte from 127
// up passes, so Normalise keeps such bytes.
bool IsAsciiPunct(unsigned char c) {
    return c > 32 && c < 127 && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

std::string AsciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

CContentFilter::CContentFilter(DbConnection* connection, CDebugLog* log)
    : m_pConnection(connection), m_pLog(log) {}

void CContentFilter::LogError(const std::string& step, const std::string& reason) {
    if (m_pLog != nullptr) {
        m_pLog->Write("\n Error: content filter " + step + " failed, the content passes: " + reason);
    }
}

std::string CContentFilter::Normalise(const std::string& text) {
    std::string content;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsAsciiSpace(byte) || IsAsciiPunct(byte)) {
            continue;
        }
        // The limit is checked only after the skip, so dropped bytes use up no room: 300 letters
        // give 255, and 255 letters mixed with commas still keep all 255.
        if (content.size() == kContentMaxChars) {
            break;
        }
        content += (byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - 'a' + 'A') : c;
    }
    return content;
}

bool CContentFilter::CheckFrequency(const std::string& text, bool first) {
    bool result = true;
    // The content is normalised before the connection check, so Content() shows the counted form
    // even when there is no database.
    m_strContent = Normalise(text);
    const std::chrono::seconds window = first ? m_RepeatPeriodA : m_RepeatPeriodB;
    const std::int32_t limit = first ? m_nRepeatCountA : m_nRepeatCountB;
    if (m_pConnection == nullptr) {
        return result;
    }
    const WallTimePoint now = ActiveClock().WallNow();
    const DbTimestamp start = LocalTimestamp(now - window);

    // Count and insert as one step, so two workers cannot both take the last free place.
    std::lock_guard<std::recursive_mutex> lock(m_pConnection->StatementMutex());
    DbStatement statement(*m_pConnection);
    if (!statement.IsAllocated()) {
        LogError("repeat count", statement.ErrorText());
        return result;
    }
    std::vector<DbRow> rows;
    if (!statement.Query(
            "SELECT COUNT(*) FROM Frequency WHERE Content = ? AND ArrivalTime >= ? AND ServiceCode = ?",
            {m_strContent, start, m_nServiceCode}, {{DbType::kInteger}}, rows)) {
        LogError("repeat count", statement.ErrorText());
    } else if (rows.size() == 1 && !rows[0][0].IsNull()) {
        // Unsigned, as the limit always was: a limit of 0 lets nothing pass.
        result = static_cast<std::uint32_t>(rows[0][0].Int()) < static_cast<std::uint32_t>(limit);
    }
    // The insert runs whether the count failed, passed or refused, so a refused arrival also fills
    // the window; it stamps the time of the insert rather than `now`.
    if (!statement.Execute("INSERT INTO Frequency (Content, ArrivalTime, ServiceCode) VALUES (?, ?, ?)",
                           {m_strContent, NowLocalTimestamp(), m_nServiceCode})) {
        LogError("arrival insert", statement.ErrorText());
    }
    return result;
}

bool CContentFilter::IsBlocked(const std::string& text, int category) {
    m_strContent = text.substr(0, kContentMaxChars);
    if (m_pConnection == nullptr) {
        return false;
    }
    DbStatement statement(*m_pConnection);
    std::vector<DbRow> rows;
    // The conditions short-circuit, and each failure leads to the log and false, so the content
    // passes: a statement not allocated, a failed query, or a result that is not one row.
    if (!statement.IsAllocated() ||
        !statement.Query("SELECT COUNT(*) FROM Blocked WHERE Content = ? AND Category = ?",
                         {m_strContent, category}, {{DbType::kInteger}}, rows) ||
        rows.size() != 1) {
        LogError("block list check", statement.ErrorText());
        return false;
    }
    return rows[0][0].Int() >= 1;
}

bool CContentFilter::ContainsBlocked(const std::string& text, int category) {
    m_strContent = AsciiLower(text.substr(0, kContentMaxChars));
    if (m_pConnection == nullptr) {
        return false;
    }
    DbStatement statement(*m_pConnection);
    std::vector<DbRow> rows;
    if (!statement.IsAllocated() || !statement.Query("SELECT Content FROM Blocked WHERE Category = ?",
                                                     {category}, {{DbType::kText}}, rows)) {
        LogError("block list read", statement.ErrorText());
        return false;
    }
    for (const DbRow& row : rows) {
        if (row[0].IsNull()) {
            continue;
        }
        // Every entry of the category is read and matched in memory as a substring, each one
        // lower-cased as it comes, so "SPAM OFFER" inside the text matches a listed "Spam offer".
        if (m_strContent.find(AsciiLower(row[0].Text())) != std::string::npos) {
            return true;
        }
    }
    return false;
}

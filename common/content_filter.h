// content_filter.h: refuses content that arrives too often (counted in table Frequency) and content
// the operator has blocked (table Blocked).
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

class CDebugLog;
class DbConnection;

// Categories of table Blocked.
inline constexpr int kBlockedContent = 0;
inline constexpr int kBlockedSender = 1;

// Made and owned by one worker thread; borrows the shared connection (null: the database counts as
// unreachable) and the module's debug log (may be null). Each worker has its own filter; all share
// the connection, whose statement mutex serialises their statements. Every check fails open: a
// database failure lets the content pass, so each failed statement is logged as an error with the
// driver's reason.
class CContentFilter {
public:
    static constexpr std::size_t kContentMaxChars = 255;

    explicit CContentFilter(DbConnection* connection, CDebugLog* log = nullptr);
    virtual ~CContentFilter() = default;

    void SetServiceCode(int code) { m_nServiceCode = code; }
    void SetRepeatCountA(int count) { m_nRepeatCountA = count; }
    void SetRepeatCountB(int count) { m_nRepeatCountB = count; }
    void SetRepeatPeriodA(int seconds) { m_RepeatPeriodA = std::chrono::seconds(seconds); }
    void SetRepeatPeriodB(int seconds) { m_RepeatPeriodB = std::chrono::seconds(seconds); }

    // True when the content may pass: fewer than the window's limit of equal contents (normalised)
    // arrived for this service since now minus the window (a row exactly at the start counts). The
    // arrival is counted whatever the answer. `first` picks window A, else window B.
    bool CheckFrequency(const std::string& text, bool first);
    // True when the first 255 characters of the text are on the block list of the category.
    bool IsBlocked(const std::string& text, int category);
    // True when any blocked content of the category occurs in the text (both lower-cased).
    bool ContainsBlocked(const std::string& text, int category);

    // The content of the last check.
    const std::string& Content() const { return m_strContent; }

    // White-space and punctuation dropped (plain "C" classes; bytes above 127 are neither), at most
    // 255 of the rest kept, letters in upper case: "buy, now!" -> "BUYNOW".
    static std::string Normalise(const std::string& text);

private:
    void LogError(const std::string& step, const std::string& reason);

    DbConnection* m_pConnection;
    CDebugLog* m_pLog;
    std::int32_t m_nServiceCode = 0;
    std::int32_t m_nRepeatCountA = 10;
    std::chrono::seconds m_RepeatPeriodA{60 * 60};
    std::int32_t m_nRepeatCountB = 20;
    std::chrono::seconds m_RepeatPeriodB{60 * 60};
    std::string m_strContent;
};

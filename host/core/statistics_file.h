// statistics_file.h: the daily HTML statistics file of the all-events log, "<LogDir>/ddmmyyyy.html".
//
// Plain bytes without line breaks: a header once per file (when it is empty), a start row, one row per
// notice, a stop row. No closing tags are ever written; browsers show the table without them, and the
// header makes the page reload "/Stats" every ten seconds. Every text that came from outside (the
// notice's information: addresses, numbers, file names) is HTML-escaped, since the page is served.
//
// The file is opened without sharing restrictions (other processes may read it at the same time) and
// never truncated. When it cannot be opened or written, the failure is logged once and opening is tried
// again at the next row; rows written meanwhile are counted and the count is logged once the file is
// back. Nothing here ends the host.
#pragma once
#include <cstddef>
#include <string>

#include "common/event_notice.h"

// Owned by the all-events log; every call on the user-interface thread. Owns the open file. Not copyable.
class CStatisticsFile {
public:
    explicit CStatisticsFile(std::string log_dir);
    ~CStatisticsFile();  // closes the file without a stop row (WriteStopRow writes it)
    CStatisticsFile(const CStatisticsFile&) = delete;
    CStatisticsFile& operator=(const CStatisticsFile&) = delete;

    // Opens today's file (header when empty) and appends "Vantrell Started".
    void WriteStartRow();
    // Changes to today's file first when the day changed since the last row, then appends the notice.
    void AppendNotice(const EventNotice& notice);
    // Appends "Vantrell Stopped" to the file that is open (today's when none is) and closes it.
    void WriteStopRow();

    bool IsOpen() const { return m_nFile >= 0; }
    // The path of the open file, or of the one to open next ("" before the first row).
    std::string FilePath() const;
    // Rows that could not be written since the last successful write.
    std::size_t LostRows() const { return m_nLostRows; }

    // The exact bytes of the file's parts.
    static std::string Header();
    static std::string NoticeRow(const EventNotice& notice);
    static std::string StartRow(const OleDateTime& now);
    static std::string StopRow(const OleDateTime& now);

private:
    bool OpenForDate(const std::string& date);  // opens <dir>/<date>.html, header when empty
    void Close();
    void AppendRow(const std::string& row);  // opens when needed; logs failures

    std::string m_strLogDir;
    std::string m_strDate;  // "%d%m%Y" of the open file (or the one that failed to open)
    int m_nFile = -1;
    bool m_bFailureLogged = false;
    std::size_t m_nLostRows = 0;
};

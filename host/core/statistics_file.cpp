/*
 * Keeps a daily HTML statistics page in the log folder: one file per day, named by day, month and
 * year, with a header written only into a new empty file and one table row per start, notice and
 * stop. One descriptor stays open between rows; the first start row or notice of a new day closes
 * it and opens the new day's file, and the stop row closes it. Any open or write failure is logged
 * once, the row is counted as lost, and the next row tries again; the first row written after that
 * logs how many were lost.
 */
#include "host/core/statistics_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/debug_log.h"
#include "common/html_text.h"
#include "host/core/host_log.h"
#include "platform/file_mode.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/system_error.h"

namespace {

// Day, month and four-digit year with no separators, so the date can serve as a file name.
constexpr const char* kDateFormat = "%d%m%Y";
// A page for anyone on the machine to open in a browser, written by the host alone.
constexpr mode_t kStatisticsFileMode = 0644;
constexpr const char* kRowTimeFormat = "%d/%m/%Y %H:%M:%S";

// All writes go through ActiveFileSystem; callers read errno after a false return.
bool WriteAll(int fd, const std::string& bytes) {
    return ActiveFileSystem().Write(fd, bytes);
}

}  // namespace

CStatisticsFile::CStatisticsFile(std::string log_dir) : m_strLogDir(std::move(log_dir)) {}

CStatisticsFile::~CStatisticsFile() {
    Close();
}

std::string CStatisticsFile::Header() {
    // The page reloads itself every 10 s; the table and body are left unclosed so appended rows
    // stay inside the table.
    return "<HTML><HEAD><META HTTP-EQUIV=\"Refresh\" Content=\"10; URL=/Stats\"></HEAD><BODY>"
           "<TABLE WIDTH=\"100%\" COLS=3>"
           "<TR><TD><B>Date/Time</B></TD><TD><B>Action</B></TD><TD><B>Information</B></TD></TR>";
}

std::string CStatisticsFile::NoticeRow(const EventNotice& notice) {
    // Action and information are escaped; a notice without information gets an empty cell.
    return "<TR><TD>" + notice.Time.Format(kRowTimeFormat) + "</TD><TD>" +
           HtmlEscape(ActionText(notice.Action)) + "</TD><TD>" + HtmlEscape(notice.Info.value_or("")) +
           "</TD></TR>";
}

std::string CStatisticsFile::StartRow(const OleDateTime& now) {
    return "<TR><TD>" + now.Format(kRowTimeFormat) + "</TD><TD>Vantrell Started</TD><TD></TD></TR>";
}

std::string CStatisticsFile::StopRow(const OleDateTime& now) {
    return "<TR><TD>" + now.Format(kRowTimeFormat) + "</TD><TD>Vantrell Stopped</TD><TD></TD></TR>";
}

std::string CStatisticsFile::FilePath() const {
    // Empty until the first row sets the date; only used in log messages.
    if (m_strDate.empty()) {
        return "";
    }
    return PathJoin(m_strLogDir, m_strDate + ".html");
}

void CStatisticsFile::WriteStartRow() {
    OleDateTime now = OleDateTime::Now();
    std::string today = now.Format(kDateFormat);
    // Also reopens when closed, so a start after an earlier stop row on the same day writes to the
    // same file again.
    if (today != m_strDate || !IsOpen()) {
        Close();
        m_strDate = today;
        OpenForDate(today);
    }
    AppendRow(StartRow(now));
}

void CStatisticsFile::AppendNotice(const EventNotice& notice) {
    // The file changes with the first notice of a new day, not at midnight: the old file gets no stop row.
    std::string today = OleDateTime::Now().Format(kDateFormat);
    // A closed file on the same day is left to AppendRow to reopen.
    if (today != m_strDate) {
        Close();
        m_strDate = today;
        OpenForDate(today);
    }
    AppendRow(NoticeRow(notice));
}

void CStatisticsFile::WriteStopRow() {
    // A stop with no earlier row still lands in today's file.
    if (m_strDate.empty()) {
        m_strDate = OleDateTime::Now().Format(kDateFormat);
    }
    AppendRow(StopRow(OleDateTime::Now()));
    // Closed so the next start row reopens the file.
    Close();
}

bool CStatisticsFile::OpenForDate(const std::string& date) {
    const std::string path = PathJoin(m_strLogDir, date + ".html");
    // Appending keeps the rows of an earlier run on the same day.
    int fd = OpenCreatingWithMode(path, O_WRONLY | O_APPEND, kStatisticsFileMode);
    if (fd < 0) {
        const int error = errno;  // before the message is built: that may change errno
        if (!m_bFailureLogged) {
            HostDebugLog().Write("\n Statistics file " + path + " cannot be opened: " +
                                 SystemErrorText(error) + "; retrying at the next row");
            m_bFailureLogged = true;
        }
        return false;
    }
    struct stat status {};
    // Checked on the opened descriptor, so it describes the file actually written.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (!m_bFailureLogged) {
            HostDebugLog().Write("\n Statistics file " + path +
                                 " is not a regular file; retrying at the next row");
            m_bFailureLogged = true;
        }
        ::close(fd);
        return false;
    }
    // Only a new file gets the header; reopening an existing file adds rows after the old ones.
    if (status.st_size == 0 && !WriteAll(fd, Header())) {
        const int error = errno;
        if (!m_bFailureLogged) {
            HostDebugLog().Write("\n Statistics file " + path +
                                 ": header cannot be written: " + SystemErrorText(error));
            m_bFailureLogged = true;
        }
        ::close(fd);
        return false;
    }
    m_nFile = fd;
    return true;
}

void CStatisticsFile::Close() {
    if (m_nFile >= 0) {
        ::close(m_nFile);
        m_nFile = -1;
    }
}

void CStatisticsFile::AppendRow(const std::string& row) {
    // After a failure each row tries to reopen; a row that cannot be written is counted, not kept.
    if (!IsOpen() && !OpenForDate(m_strDate)) {
        ++m_nLostRows;
        return;
    }
    if (!WriteAll(m_nFile, row)) {
        const int error = errno;
        if (!m_bFailureLogged) {
            HostDebugLog().Write("\n Statistics file " + FilePath() + ": a row cannot be written: " +
                                 SystemErrorText(error) + "; reopening at the next row");
            m_bFailureLogged = true;
        }
        Close();
        ++m_nLostRows;
        return;
    }
    // One recovery line with the count, so the failure message is not repeated for every lost row.
    if (m_bFailureLogged) {
        HostDebugLog().Write(Format("\n Statistics file %s written again; %zu rows were lost meanwhile",
                                    FilePath().c_str(), m_nLostRows));
        m_bFailureLogged = false;
    }
    m_nLostRows = 0;
}

#include "common/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/clock.h"
#include "platform/file_mode.h"
#include "platform/file_system.h"
#include "platform/format.h"

namespace {

// The log may hold message contents: owner and group only.
constexpr mode_t kLogFileMode = 0640;
const std::string kBannerRule = std::string(69, '=') + "\n";

// Room for the thread id and the time stamp before a line's text.
constexpr std::size_t kPrefixRoom = 48;

// The kernel's id of the calling thread, asked once per thread: a log line costs no system call
// beyond its write.
unsigned int ThisThreadId() {
    thread_local const unsigned int id = static_cast<unsigned>(gettid());
    return id;
}

// `value` in decimal, at least `digits` digits (leading zeros), as "%.0<digits>d" writes a value of
// zero or more; a negative one as printf writes it.
void AppendNumber(std::string& out, long long value, int digits) {
    if (value < 0) {
        out += Format("%.*lld", digits, value);
        return;
    }
    char buffer[24];
    int at = sizeof(buffer);
    auto left = static_cast<unsigned long long>(value);
    do {
        buffer[--at] = static_cast<char>('0' + left % 10);
        left /= 10;
    } while (left != 0);
    while (static_cast<int>(sizeof(buffer)) - at < digits) {
        buffer[--at] = '0';
    }
    out.append(buffer + at, sizeof(buffer) - static_cast<std::size_t>(at));
}

struct WallFields {
    std::tm fields;
    int millisecond;
};

WallFields BreakDown(std::chrono::system_clock::time_point when, bool utc) {
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count();
    const std::time_t t = static_cast<std::time_t>(seconds);
    WallFields out{};
    if (utc) {
        gmtime_r(&t, &out.fields);
    } else {
        localtime_r(&t, &out.fields);
    }
    out.millisecond = static_cast<int>(millis - seconds * 1000);
    return out;
}

}  // namespace

CDebugLog::CDebugLog() = default;

CDebugLog::~CDebugLog() {
    Close();
}

void CDebugLog::Open(const std::string& root, const std::string& module, bool fixed) {
    m_strSettingsKey = root + "\\" + RegistryLayout::DebugLogs::kKey;
    m_strModule = module;
    ReadSettings();

    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_nFile >= 0) {
        return;  // already open: a second Open must not leak the first file
    }
    const WallFields now = BreakDown(ActiveClock().WallNow(), !fixed);
    const std::tm& t = now.fields;
    if (fixed) {
        m_strFilePath = m_strLogDir;
    } else {
        m_strFilePath = Format("%s/%.2d%.2d%.2d%.2d%.2d.log", m_strLogDir.c_str(), t.tm_mday, t.tm_mon + 1,
                               t.tm_year + 1900, t.tm_hour, t.tm_min);
    }
    if (m_nLoggingLevel != RegistryLayout::DebugLogs::kLoggingOn) {
        return;
    }
    // Always appending: the file is named by the minute, so a module started again within it, or a
    // second module logging into the same folder, finds the file there. Truncating would wipe the
    // other's lines; with O_APPEND each line is one write at the end, so none is lost or split.
    m_nFile = OpenCreatingWithMode(m_strFilePath, O_WRONLY | O_APPEND, kLogFileMode);
    if (m_nFile < 0) {
        return;  // no log, no message: the folder may simply not exist
    }
    m_bOpen.store(true, std::memory_order_release);
    WriteBanner(t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min);
}

void CDebugLog::ReadSettings() {
    m_strLogDir.clear();
    m_nLoggingLevel = 0;
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey(m_strSettingsKey)) {
        return;
    }
    if (key.OpenSubKey(m_strModule)) {
        m_strLogDir = key.QueryStringValue(RegistryLayout::DebugLogs::kLogDir);
        m_nLoggingLevel = key.QueryDWORDValue(RegistryLayout::DebugLogs::kLoggingLevel);
        key.CloseSubKey();
    }
    key.CloseKey();
}

void CDebugLog::WriteBanner(int day, int month, int year, int hour, int minute) {
    std::string banner = kBannerRule;
    banner += "\tModule := " + m_strModule;
    banner += Format("\tDate = %d-%d-%d  Time = %d:%d\n", day, month, year, hour, minute);
    banner += kBannerRule;
    WriteAll(banner);
}

void CDebugLog::Write(const std::string& text) {
    if (!m_bOpen.load(std::memory_order_acquire)) {
        return;
    }
    // The whole line is put together first and goes out in one write: no half line, ever.
    std::string line;
    line.reserve(kPrefixRoom + text.size());
    line += '[';
    AppendNumber(line, ThisThreadId(), 1);
    line += "] ";
    if (m_bTimeStamp) {
        const WallFields now = BreakDown(ActiveClock().WallNow(), true);
        const std::tm& t = now.fields;
        // "%.02d-%.02d-%.04d %.02d:%.02d:%.02d:%.04d "
        AppendNumber(line, t.tm_mday, 2);
        line += '-';
        AppendNumber(line, t.tm_mon + 1, 2);
        line += '-';
        AppendNumber(line, t.tm_year + 1900, 4);
        line += ' ';
        AppendNumber(line, t.tm_hour, 2);
        line += ':';
        AppendNumber(line, t.tm_min, 2);
        line += ':';
        AppendNumber(line, t.tm_sec, 2);
        line += ':';
        AppendNumber(line, now.millisecond, 4);
        line += ' ';
    }
    line += text;
    line += '\n';
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_nFile >= 0) {
        WriteAll(line);
    }
}

void CDebugLog::WriteAll(const std::string& bytes) {
    // One write call per line, straight to the kernel: nothing sits in a buffer when the process dies.
    ActiveFileSystem().Write(m_nFile, bytes);  // write errors are not reported
}

void CDebugLog::Close() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_bOpen.store(false, std::memory_order_release);
    if (m_nFile >= 0) {
        ::close(m_nFile);
        m_nFile = -1;
    }
}

std::string CDebugLog::LogFilePath() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_strFilePath;
}

void DebugTrace(const char* /*fmt*/, ...) {}

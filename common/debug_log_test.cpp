/*
 * Drives CDebugLog with a fake clock fixed at one instant and a fresh home folder per test, then
 * checks the files byte for byte. It covers the minute-named file and banner, which registry
 * settings open the log, appending across runs and modules, the file mode under any umask, and
 * fixed-file mode. It also checks that lines from many threads arrive whole, in order per thread,
 * each in one write call bearing its own thread id.
 */
#include "common/debug_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "common/registry_layout.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/registry_store.h"
#include "testing/support/fake_clock.h"
#include "testing/support/temp_home.h"

namespace {

const std::string kVantrellRoot = RegistryLayout::kRoot;
// Same width as the log's banner rule: 69 "=" signs.
const std::string kRule(69, '=');

// 2026-03-04 05:06:07.007 UTC
const WallTimePoint kOpenTime =
    WallTimePoint(std::chrono::seconds(1772600767)) + std::chrono::milliseconds(7);

// The prefix Write puts on a line from the calling thread; only comparable with lines written on
// that same thread.
std::string Prefix() {
    return Format("[%u] ", static_cast<unsigned>(gettid()));
}

// One line of the thread test: "[<id>] 04-03-2026 05:06:07:0007 thread <t> line <n> <payload>".
struct ThreadLine {
    std::string thread_id;
    int writer = -1;
    int number = -1;
    std::string payload;
};

bool ParseThreadLine(const std::string& line, ThreadLine& out) {
    const std::string stamp = "] 04-03-2026 05:06:07:0007 thread ";
    const std::size_t close = line.find(stamp);
    if (line.empty() || line[0] != '[' || close == std::string::npos || close < 2) {
        return false;
    }
    out.thread_id = line.substr(1, close - 1);
    if (out.thread_id.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    std::istringstream rest(line.substr(close + stamp.size()));
    std::string word;
    // operator>> leaves the space after the number in the stream, so exactly one space must come
    // next, before the payload.
    if (!(rest >> out.writer >> word >> out.number) || word != "line" || rest.get() != ' ') {
        return false;
    }
    std::getline(rest, out.payload);
    return out.payload.find_first_not_of('p') == std::string::npos;
}

// getline yields no empty last element for the final "\n", so the count equals the number of log
// lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class DebugLogTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so m_Home exists when the log folder is made inside
    // it. m_UseClock makes the fake clock, set to kOpenTime, the one the log reads for file names
    // and stamps.
    DebugLogTest() : m_Clock(FakeClock::kWaitsRunOut, kOpenTime), m_UseClock(m_Clock) {
        m_strLogDir = m_Home.Path() + "/logs";
        std::filesystem::create_directories(m_strLogDir);
    }

    // Writes Debug Logs\<module> below the root; a negative level leaves LoggingLevel out.
    void SetSettings(const std::string& module, const std::string& log_dir, long level) {
        const std::string key = kVantrellRoot + "\\Debug Logs\\" + module;
        ASSERT_EQ(RegistryStore::CreateKey(key), kRegistrySuccess);
        ASSERT_EQ(RegistryStore::WriteString(key, "LogDir", log_dir), kRegistrySuccess);
        if (level >= 0) {
            ASSERT_EQ(RegistryStore::WriteDword(key, "LoggingLevel", static_cast<DWORD>(level)),
                      kRegistrySuccess);
        }
    }

    // Open names the file by day, month, four-digit year, hour and minute of the UTC time, all two
    // digits except the year. Every Open in a test therefore hits this one file while the fake
    // clock stays within the same minute.
    std::string ExpectedFile() const { return m_strLogDir + "/040320260506.log"; }

    // Date and time carry no leading zeros here, and the module name runs straight into the tab
    // before "Date" with no line break, exactly as WriteBanner builds it.
    static std::string Banner(const std::string& module) {
        return kRule + "\n\tModule := " + module + "\tDate = 4-3-2026  Time = 5:6\n" + kRule + "\n";
    }

    std::size_t FilesInLogDir() const {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_strLogDir)) {
            ++count;
        }
        return count;
    }

    TempHome m_Home;
    FakeClock m_Clock;
    ScopedClock m_UseClock;
    std::string m_strLogDir;
};

}  // namespace

TEST_F(DebugLogTest, NameBannerAndLinesAreExact) {
    SetSettings("Kestlebury", m_strLogDir, 1);
    {
        CDebugLog log;
        log.Open(kVantrellRoot, "Kestlebury");
        ASSERT_TRUE(log.IsOpen());
        EXPECT_EQ(log.LogFilePath(), ExpectedFile());
        log.Write("\n Adding Destination Phone in CMessage");
        log.Write("plain");
    }  // the destructor closes
    EXPECT_EQ(
        TempHome::Read(ExpectedFile()),
        Banner("Kestlebury") + Prefix() + "\n Adding Destination Phone in CMessage\n" + Prefix() + "plain\n");
}

// Only exactly level 1 opens the log: level 2 leaves it closed, as level 0 or a missing value do.
// Each case starts with an emptied folder and a deleted root key, so an earlier case's file or
// settings cannot count.
TEST_F(DebugLogTest, OnlyLoggingLevelOneWritesALog) {
    const struct {
        const char* name;
        long level;  // negative: value missing
        bool written;
    } cases[] = {
        {"level 1", 1, true},
        {"level 0", 0, false},
        {"level 2", 2, false},
        {"value missing", -1, false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(m_strLogDir);
        std::filesystem::create_directories(m_strLogDir);
        RegistryStore::DeleteKey(kVantrellRoot);
        SetSettings("Tolvarn", m_strLogDir, c.level);
        CDebugLog log;
        log.Open(kVantrellRoot, "Tolvarn");
        log.Write("text");
        EXPECT_EQ(log.IsOpen(), c.written) << c.name;
        EXPECT_EQ(FilesInLogDir(), c.written ? 1u : 0u) << c.name;
    }
}

TEST_F(DebugLogTest, MissingSettingsOrFolderLeaveTheLogClosedQuietly) {
    const struct {
        const char* name;
        const char* module_with_settings;  // nullptr: no settings at all
        std::string log_dir;
    } cases[] = {
        {"no settings key", nullptr, ""},
        {"settings of another module only", "Tolvarn", m_strLogDir},
        {"folder missing", "Kestlebury", m_strLogDir + "/not-there"},
    };
    // With only another module's settings, this module's subkey does not open. With a missing
    // folder, the create fails. In both cases the log folder stays empty.
    for (const auto& c : cases) {
        RegistryStore::DeleteKey(kVantrellRoot);
        if (c.module_with_settings != nullptr) {
            SetSettings(c.module_with_settings, c.log_dir, 1);
        }
        CDebugLog log;
        log.Open(kVantrellRoot, "Kestlebury");
        log.Write("text");
        log.Close();
        EXPECT_FALSE(log.IsOpen()) << c.name;
        EXPECT_EQ(FilesInLogDir(), 0u) << c.name;
    }
}

TEST_F(DebugLogTest, FolderWithATrailingSeparatorWorksWithADoubledSeparator) {
    SetSettings("Vantrell", m_strLogDir + "/", 1);
    CDebugLog log;
    log.Open(kVantrellRoot, "Vantrell");
    ASSERT_TRUE(log.IsOpen());
    // LogDir is used as given, so its trailing "/" doubles the separator. The file system reads
    // "//" as one, so ExpectedFile names the same file.
    EXPECT_EQ(log.LogFilePath(), m_strLogDir + "//040320260506.log");
    log.Close();
    EXPECT_EQ(TempHome::Read(ExpectedFile()), Banner("Vantrell"));
}

TEST_F(DebugLogTest, EmptyTextStillWritesThePrefixAndALineBreak) {
    SetSettings("Hollinbrake", m_strLogDir, 1);
    CDebugLog log;
    log.Open(kVantrellRoot, "Hollinbrake");
    log.Write("");
    log.Close();
    EXPECT_EQ(TempHome::Read(ExpectedFile()), Banner("Hollinbrake") + Prefix() + "\n");
}

TEST_F(DebugLogTest, TimeStampShowsUtcWithFourDigitMilliseconds) {
    SetSettings("Quenbridge", m_strLogDir, 1);
    CDebugLog log;
    log.m_bTimeStamp = true;
    log.Open(kVantrellRoot, "Quenbridge");
    log.Write("\n Port opened");
    // 7 ms past the second plus 1120 ms gives the next second and 127 ms. The field is padded to
    // four digits as "0127", just as the first line shows "0007".
    m_Clock.Advance(std::chrono::milliseconds(1000 + 120));  // 05:06:08.127
    log.Write("x");
    log.Close();
    EXPECT_EQ(TempHome::Read(ExpectedFile()), Banner("Quenbridge") + Prefix() +
                                                  "04-03-2026 05:06:07:0007 \n Port opened\n" + Prefix() +
                                                  "04-03-2026 05:06:08:0127 x\n");
}

TEST_F(DebugLogTest, ReopeningWithinTheSameMinuteKeepsTheEarlierRun) {
    SetSettings("Kestlebury", m_strLogDir, 1);
    {
        CDebugLog first;
        first.Open(kVantrellRoot, "Kestlebury");
        first.Write("first run");
    }
    // The first log was closed by its destructor at the brace. The clock has not moved, so this
    // run opens the same file and appends its banner after the first run's line.
    CDebugLog second;
    second.Open(kVantrellRoot, "Kestlebury");
    second.Write("second run");
    second.Close();
    EXPECT_EQ(TempHome::Read(ExpectedFile()), Banner("Kestlebury") + Prefix() + "first run\n" +
                                                  Banner("Kestlebury") + Prefix() + "second run\n");
}

TEST_F(DebugLogTest, TwoModulesSharingOneFolderKeepEveryLineOfBoth) {
    SetSettings("Kestlebury", m_strLogDir, 1);
    SetSettings("Tolvarn", m_strLogDir, 1);
    CDebugLog spooler;
    CDebugLog poller;
    spooler.Open(kVantrellRoot, "Kestlebury");
    poller.Open(kVantrellRoot, "Tolvarn");
    // Both read the same folder in the same minute and so share one file. Each Open writes its
    // banner at once, so both banners precede the lines, which follow in call order.
    ASSERT_EQ(spooler.LogFilePath(), poller.LogFilePath());
    spooler.Write("spooler line");
    poller.Write("poller line");
    spooler.Write("spooler again");
    spooler.Close();
    poller.Close();
    EXPECT_EQ(TempHome::Read(ExpectedFile()), Banner("Kestlebury") + Banner("Tolvarn") + Prefix() +
                                                  "spooler line\n" + Prefix() + "poller line\n" + Prefix() +
                                                  "spooler again\n");
}

TEST_F(DebugLogTest, ClosedLogWritesNothingMore) {
    SetSettings("Kestlebury", m_strLogDir, 1);
    CDebugLog log;
    log.Open(kVantrellRoot, "Kestlebury");
    log.Close();
    log.Write("after close");
    log.Close();  // a second close is harmless
    EXPECT_EQ(TempHome::Read(ExpectedFile()), Banner("Kestlebury"));
}

TEST_F(DebugLogTest, FileIsNotReadableByOthers) {
    SetSettings("Kestlebury", m_strLogDir, 1);
    CDebugLog log;
    log.Open(kVantrellRoot, "Kestlebury");
    struct stat info {};
    ASSERT_EQ(stat(ExpectedFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0007, 0u);
}

TEST_F(DebugLogTest, FileModeDoesNotFollowTheUmask) {
    SetSettings("Kestlebury", m_strLogDir, 1);
    // Under umask 077 a plain create would lose the group read bit, yet 0640 is expected under
    // both masks. The old umask is restored before any assertion can return early.
    for (mode_t mask : {mode_t{000}, mode_t{077}}) {
        std::filesystem::remove(ExpectedFile());
        const mode_t old = ::umask(mask);
        CDebugLog log;
        log.Open(kVantrellRoot, "Kestlebury");
        ::umask(old);
        struct stat info {};
        ASSERT_EQ(stat(ExpectedFile().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u) << "umask " << std::oct << mask;
    }
}

TEST_F(DebugLogTest, FixedFileModeAppendsToLogDirItself) {
    const std::string file = m_strLogDir + "/fixed.log";
    SetSettings("Kestlebury", file, 1);
    m_Home.Write("logs/fixed.log", "earlier\n");
    CDebugLog log;
    log.Open(kVantrellRoot, "Kestlebury", true);
    ASSERT_TRUE(log.IsOpen());
    log.Write("line");
    log.Close();
    const std::string text = TempHome::Read(file);
    // rfind at position 0 is a prefix test: the earlier text stays and the banner follows it. The
    // check stops at "Date = " because in fixed mode Open breaks the time down as local time,
    // which depends on the machine's zone.
    EXPECT_EQ(text.rfind("earlier\n" + kRule + "\n\tModule := Kestlebury\tDate = ", 0), 0u) << text;
    // The last Prefix().size() + 5 characters are the prefix plus "line\n".
    EXPECT_EQ(text.substr(text.size() - (Prefix().size() + 5)), Prefix() + "line\n");
}

TEST_F(DebugLogTest, LinesOfManyThreadsNeverInterleave) {
    SetSettings("Kestlebury", m_strLogDir, 1);
    CDebugLog log;
    log.m_bTimeStamp = true;
    log.Open(kVantrellRoot, "Kestlebury");
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    const std::string payload(200, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                log.Write(Format("thread %d line %d %s", t, i, payload.c_str()));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    log.Close();

    const std::vector<std::string> lines = Lines(TempHome::Read(ExpectedFile()));
    // The banner takes three lines (rule, module and date, rule); 8 × 400 = 3200 lines follow,
    // none merged or split.
    ASSERT_EQ(lines.size(), 3u + kThreads * kLines);
    std::map<int, int> next_line;  // per writer, lines must arrive in order
    std::map<int, std::string> thread_ids;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        ThreadLine parsed;
        ASSERT_TRUE(ParseThreadLine(lines[i], parsed)) << lines[i];
        // next_line starts each writer at 0 and counts up, so a lost or reordered line of one
        // writer fails here.
        EXPECT_EQ(parsed.number, next_line[parsed.writer]++) << lines[i];
        EXPECT_EQ(parsed.payload, payload) << lines[i];
        // emplace keeps the first id seen for a writer; every later line of that writer must show
        // the same id.
        auto [it, added] = thread_ids.emplace(parsed.writer, parsed.thread_id);
        EXPECT_EQ(it->second, parsed.thread_id) << "one thread id per writer";
    }
    EXPECT_EQ(thread_ids.size(), static_cast<std::size_t>(kThreads));
}

// Records every write that reaches the disk.
class WriteBytesFileSystem : public FileSystemWrapper {
public:
    // Wraps the real file system, so the bytes still reach the file. The lock covers calls from
    // several threads.
    WriteBytesFileSystem() : FileSystemWrapper(SystemFileSystem()) {}
    bool Write(int fd, std::string_view bytes) override {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Writes.emplace_back(bytes);
        }
        return FileSystemWrapper::Write(fd, bytes);
    }
    std::vector<std::string> Writes() {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Writes;
    }

private:
    std::mutex m_Lock;
    std::vector<std::string> m_Writes;
};

TEST_F(DebugLogTest, EachLineGoesOutWholeInOneWriteWithItsOwnThreadsId) {
    SetSettings("Kestlebury", m_strLogDir, 1);
    WriteBytesFileSystem disk;
    // The log's WriteAll goes through the active file system, so the recorder sees every Write
    // call (calls, not kernel writes).
    ScopedFileSystem use(disk);
    CDebugLog log;
    log.m_bTimeStamp = true;
    log.Open(kVantrellRoot, "Kestlebury");
    const std::string long_text(100000, 'x');
    log.Write("\n short");
    log.Write(long_text);
    std::string other_prefix;
    std::thread other([&] {
        other_prefix = Prefix();
        log.Write("from another thread");
    });
    other.join();
    log.Write("again");
    log.Close();
    const std::vector<std::string> writes = disk.Writes();
    const std::string stamp = "04-03-2026 05:06:07:0007 ";
    // Five calls: the whole banner in one, then one per line, the 100000-character line included.
    ASSERT_EQ(writes.size(), 5u) << "the banner, then one write per line";
    EXPECT_EQ(writes[1], Prefix() + stamp + "\n short\n");
    EXPECT_EQ(writes[2], Prefix() + stamp + long_text + "\n");
    EXPECT_EQ(writes[3], other_prefix + stamp + "from another thread\n");
    // The other thread's id differs, so each line carries the id of the thread that wrote it.
    EXPECT_NE(other_prefix, Prefix());
    EXPECT_EQ(writes[4], Prefix() + stamp + "again\n");
}

/*
 * Pins the exact bytes of the daily statistics file: one header per file, the start, notice and
 * stop rows, the move to a new file when the day changes, escaping of outside text, and recovery
 * after the folder could not be opened or a write failed. The fixture installs a fake clock set to
 * one fixed time. Start and stop rows therefore carry that clock time, while notice rows carry
 * each notice's own Time. The expected file names follow the "%d%m%Y" pattern of the clock's day.
 */
#include "host/core/statistics_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/clock.h"
#include "testing/support/failing_file_system.h"
#include "testing/support/fake_clock.h"
#include "testing/support/temp_home.h"

namespace {

// 2026-03-05 10:20:30 local time as a wall time point.
WallTimePoint LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::chrono::system_clock::time_point when;
    OleDateTime(year, month, day, hour, minute, second).ToTimePoint(when);
    return when;
}

class StatisticsFileTest : public ::testing::Test {
protected:
    StatisticsFileTest()
        : m_Clock(FakeClock::kWaitsRunOut, LocalTime(2026, 3, 5, 10, 20, 30)), m_Scoped(m_Clock) {
        m_LogDir = m_Home.Path() + "/logs";
        std::filesystem::create_directories(m_LogDir);
    }
    std::string Read(const std::string& name) { return TempHome::Read(m_LogDir + "/" + name); }

    TempHome m_Home;
    FakeClock m_Clock;
    ScopedClock m_Scoped;
    std::string m_LogDir;
};

// Written once at the top of an empty file. Every expected file below starts with these exact
// bytes, and its size is used to cut it off.
const std::string kHeader =
    "<HTML><HEAD><META HTTP-EQUIV=\"Refresh\" Content=\"10; URL=/Stats\"></HEAD><BODY><TABLE WIDTH=\"100%\" "
    "COLS=3>"
    "<TR><TD><B>Date/Time</B></TD><TD><B>Action</B></TD><TD><B>Information</B></TD></TR>";

}  // namespace

TEST_F(StatisticsFileTest, StartNoticeAndStopRowsAreTheExactBytes) {
    CStatisticsFile file(m_LogDir);
    file.WriteStartRow();
    EventNotice with_info;
    with_info.Time = OleDateTime(2026, 3, 5, 9, 8, 7);
    with_info.Action = kActionSMSMessageSent;
    with_info.Info = "+49151";
    EventNotice without_info = with_info;
    // Info is optional; resetting it leaves the third cell empty rather than dropping the cell, as
    // the third expected row shows.
    without_info.Info.reset();
    file.AppendNotice(with_info);
    file.AppendNotice(without_info);
    file.WriteStopRow();
    // The stop row also closes the file, so IsOpen turns false although the object still lives.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Read("05032026.html"),
              kHeader + "<TR><TD>05/03/2026 10:20:30</TD><TD>Vantrell Started</TD><TD></TD></TR>" +
                  "<TR><TD>05/03/2026 09:08:07</TD><TD>SMS Message Sent</TD><TD>+49151</TD></TR>" +
                  "<TR><TD>05/03/2026 09:08:07</TD><TD>SMS Message Sent</TD><TD></TD></TR>" +
                  "<TR><TD>05/03/2026 10:20:30</TD><TD>Vantrell Stopped</TD><TD></TD></TR>");
}

TEST_F(StatisticsFileTest, SecondStartOnTheSameDayWritesNoSecondHeader) {
    {
        CStatisticsFile first(m_LogDir);
        first.WriteStartRow();
        first.WriteStopRow();
    }
    // A fresh object finds the file non-empty and appends without a header, so the second run's
    // rows follow the first run's stop row.
    CStatisticsFile second(m_LogDir);
    second.WriteStartRow();
    second.WriteStopRow();
    const std::string bytes = Read("05032026.html");
    // "<HTML>" at offset 0 and nowhere after it proves the header went out exactly once.
    EXPECT_EQ(bytes.find("<HTML>"), 0u);
    EXPECT_EQ(bytes.find("<HTML>", 1), std::string::npos);
    EXPECT_EQ(bytes.substr(kHeader.size()),
              "<TR><TD>05/03/2026 10:20:30</TD><TD>Vantrell Started</TD><TD></TD></TR>"
              "<TR><TD>05/03/2026 10:20:30</TD><TD>Vantrell Stopped</TD><TD></TD></TR>"
              "<TR><TD>05/03/2026 10:20:30</TD><TD>Vantrell Started</TD><TD></TD></TR>"
              "<TR><TD>05/03/2026 10:20:30</TD><TD>Vantrell Stopped</TD><TD></TD></TR>");
}

TEST_F(StatisticsFileTest, FirstNoticeOfANewDayStartsANewFileAndTheOldOneGetsNoStopRow) {
    CStatisticsFile file(m_LogDir);
    file.WriteStartRow();
    // Just after midnight the clock is on the next day, while the start row went out on the day
    // before, so this AppendNotice changes to the new file first.
    m_Clock.SetWallTime(LocalTime(2026, 3, 6, 0, 0, 5));
    EventNotice notice;
    notice.Time = OleDateTime::Now();
    notice.Action = kActionMailReceived;
    notice.Info = "a@b";
    file.AppendNotice(notice);
    file.WriteStopRow();
    // The old file ends at its start row: changing day writes no stop row into it, and the later
    // stop row goes to the new file.
    EXPECT_EQ(Read("05032026.html"),
              kHeader + "<TR><TD>05/03/2026 10:20:30</TD><TD>Vantrell Started</TD><TD></TD></TR>");
    EXPECT_EQ(Read("06032026.html"),
              kHeader + "<TR><TD>06/03/2026 00:00:05</TD><TD>Mail Received</TD><TD>a@b</TD></TR>" +
                  "<TR><TD>06/03/2026 00:00:05</TD><TD>Vantrell Stopped</TD><TD></TD></TR>");
}

TEST_F(StatisticsFileTest, OutsideTextIsEscaped) {
    EventNotice notice;
    notice.Time = OleDateTime(2026, 3, 5, 1, 2, 3);
    notice.Action = kActionMailReceived;
    notice.Info = "<script>alert('x')</script> & \"y\"";
    // NoticeRow is static and needs no file. The characters <, >, the single quote, & and the
    // double quote each become an entity, while spaces stay as they are.
    EXPECT_EQ(CStatisticsFile::NoticeRow(notice),
              "<TR><TD>05/03/2026 01:02:03</TD><TD>Mail Received</TD>"
              "<TD>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;y&quot;</TD></TR>");
}

TEST_F(StatisticsFileTest, UnopenableFolderLosesRowsButRecoversOnceTheFolderExists) {
    const std::string missing = m_Home.Path() + "/later";
    CStatisticsFile file(missing);
    // The folder does not exist yet, so opening fails and the start row is counted as lost instead
    // of written.
    file.WriteStartRow();
    EXPECT_FALSE(file.IsOpen());
    EventNotice notice;
    notice.Time = OleDateTime(2026, 3, 5, 1, 2, 3);
    file.AppendNotice(notice);
    // Two lost rows: the start row and the first notice, each of which tried to open the file and
    // failed.
    EXPECT_EQ(file.LostRows(), 2u);
    std::filesystem::create_directories(missing);
    // The open at this row now succeeds. The file is empty, so it gets the header, and the lost
    // count drops to 0; the lost start row never reaches the file.
    file.AppendNotice(notice);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.LostRows(), 0u);
    file.WriteStopRow();
    EXPECT_EQ(TempHome::Read(missing + "/05032026.html"),
              kHeader + "<TR><TD>05/03/2026 01:02:03</TD><TD>Mail Received</TD><TD></TD></TR>" +
                  "<TR><TD>05/03/2026 10:20:30</TD><TD>Vantrell Stopped</TD><TD></TD></TR>");
}

TEST_F(StatisticsFileTest, RowThatCannotBeWrittenIsCountedLostAndTheFileReopenedForTheNext) {
    FailingFileSystem full;
    full.FailWrite(3);  // the header and the start row go through, the first notice does not
    ScopedFileSystem installed(full);
    CStatisticsFile file(m_LogDir);
    file.WriteStartRow();
    EventNotice notice;
    notice.Time = OleDateTime(2026, 3, 5, 1, 2, 3);
    notice.Action = kActionMailReceived;
    notice.Info = "lost";
    file.AppendNotice(notice);
    // The failed write leaves the file closed, so the next row has to open it again.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.LostRows(), 1u);
    notice.Info = "kept";
    // The reopened file is not empty, so no second header is written, and the "lost" row is absent
    // from the expected bytes.
    file.AppendNotice(notice);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.LostRows(), 0u);
    file.WriteStopRow();
    EXPECT_EQ(Read("05032026.html"),
              kHeader + "<TR><TD>05/03/2026 10:20:30</TD><TD>Vantrell Started</TD><TD></TD></TR>" +
                  "<TR><TD>05/03/2026 01:02:03</TD><TD>Mail Received</TD><TD>kept</TD></TR>" +
                  "<TR><TD>05/03/2026 10:20:30</TD><TD>Vantrell Stopped</TD><TD></TD></TR>");
}

/*
 * Tests CServiceManager on the suite's shared host instance. SetUp writes one spooler entry,
 * Script writes runnable shell scripts into the temporary home, and the query helpers read
 * SubscriberMaster and Frequency back. The tests cover the start and stop order seen in the
 * plug-in trace, the full teardown after a failed server load, and the message shown for a missing
 * or damaged database file. They also cover the reload, which replaces subscribers only when every
 * step succeeds, and the nightly window that starts a single reload. Each fixture swaps in a
 * recording main-window sink and records host message boxes so tests can check what the operator
 * would see.
 */
#include "host/core/service_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/db/db_statement.h"
#include "common/main_window_port.h"
#include "host/core/host_test_support.h"
#include "host/core/subscriber_reload.h"
#include "platform/timing_profile.h"
#include "testing/support/fake_clock.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"

namespace {

// Every test on the suite's one instance.
class ServiceManagerTest : public HostInstanceTest {
protected:
    void SetUp() override {
        HostInstanceTest::SetUp();
        // The base setup may skip the test, and then nothing here should touch the home.
        if (IsSkipped()) {
            return;
        }
        m_LogDir = m_Home.Path() + "/logs";
        // Removes the spooler load log so no earlier run's log is left behind.
        std::filesystem::remove(m_LogDir + "/Spooler.log");
        // The 3 here is what the first test looks for as "InitInstance threads 3".
        WritePluginEntry("Spoolers", "#1", "Vantrell SMS Request Processor", TestPlugin("TestSpooler"), 1, 3,
                         m_SpoolDir);
    }
    std::string Script(const std::string& relative, const std::string& body) {
        std::string path = m_Home.Write(relative, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
    std::vector<std::string> Subscribers(DbConnection& connection) {
        DbStatement statement(connection);
        std::vector<DbRow> rows;
        statement.Query("SELECT MobileNumber, SMSEnabled FROM SubscriberMaster ORDER BY MobileNumber", {},
                        {DbColumn{DbType::kText, 0}, DbColumn{DbType::kInteger, 0}}, rows);
        std::vector<std::string> lines;
        for (const auto& row : rows) {
            lines.push_back(row[0].Text() + "," + std::to_string(row[1].Int()));
        }
        return lines;
    }
    int FrequencyRows(DbConnection& connection) {
        DbStatement statement(connection);
        std::vector<DbRow> rows;
        statement.Query("SELECT COUNT(*) FROM Frequency", {}, {DbColumn{DbType::kInteger, 0}}, rows);
        // -1 means the query gave no row, so it cannot be mistaken for a count of 0.
        return rows.empty() ? -1 : rows[0][0].Int();
    }
    // One row in each table ("+100,1" and one Frequency row) shows whether a reload replaced them
    // or left them alone.
    void Fill(DbConnection& connection) {
        DbStatement statement(connection);
        statement.Execute("INSERT INTO SubscriberMaster (MobileNumber, SMSEnabled) VALUES ('+100', 1)");
        statement.Execute("INSERT INTO Frequency (Content, ArrivalTime, ServiceCode) VALUES ('x', ?, 1)",
                          {DbValue(NowLocalTimestamp())});
    }

    TempHome& m_Home = *s_pHome;
    ScopedTimingScale m_Scale{0.01};
    RecordingMainWindowSink m_Notices;
    ScopedMainWindowSink m_Sink{m_Notices};
    RecordingHostMessages m_Messages;
    std::string m_LogDir;
};

}  // namespace

TEST_F(ServiceManagerTest, ConnectsLoadsStartsAndShutsDownInOrder) {
    CServiceManager services(m_LogDir);
    ASSERT_TRUE(services.Init()) << ::testing::PrintToString(m_Messages.m_Texts);
    EXPECT_TRUE(services.Database()->Connection().IsConnected());
    EXPECT_EQ(SharedDatabaseConnection(), &services.Database()->Connection());
    // Expects 2, one for each plug-in loaded here.
    EXPECT_EQ(CountTrace("SetDatabaseHandle connection"), 2);
    services.StartAll();
    EXPECT_TRUE(services.IsServerActive("Vantrell SMS Service Request Server"));
    EXPECT_TRUE(services.IsSpoolerRunning("Vantrell SMS Request Processor"));
    services.Shutdown();
    const auto trace = PluginTrace();
    // Gives the index of the first matching trace line, or trace.size() when there is none, so a
    // missing line sorts last and the ordering checks fail.
    const auto position = [&trace](const std::string& line) {
        return std::find(trace.begin(), trace.end(), line) - trace.begin();
    };
    EXPECT_LT(position("Start"), position("InitInstance threads 3"));  // servers start first
    EXPECT_LT(position("StopRunning"), position("Stop"));              // spoolers stop first
    EXPECT_EQ(CountTrace("~CTestServer"), 1);
    EXPECT_TRUE(m_Messages.m_Texts.empty());
}

TEST_F(ServiceManagerTest, FailedServerLoadUnloadsTheSpoolersToo) {
    WritePluginEntry("Servers", "MessageServer", "Vantrell SMS Service Request Server",
                     TestPlugin("TestServerNoInit"), 1, 2);
    CServiceManager services(m_LogDir);
    EXPECT_FALSE(services.Init());
    // The failed server load leaves exactly one message, and every pointer is null, the spoolers'
    // included.
    EXPECT_EQ(m_Messages.m_Texts, std::vector<std::string>{"Server Manager Error"});
    EXPECT_EQ(services.Spoolers(), nullptr);
    EXPECT_EQ(services.Servers(), nullptr);
    EXPECT_EQ(services.Database(), nullptr);
}

// The box the console shows names the data source, its database file and the driver's message; no
// plug-in is loaded, and the database file setup made is the only one there ever is.
TEST_F(ServiceManagerTest, ADatabaseThatIsNotTheSetUpOneIsShownWithItsFileAndTheDriversMessage) {
    const std::string database = m_Home.Path() + "/vantrell.db";
    const std::string saved = m_Home.Path() + "/vantrell.db.saved";
    // The set-up database is moved aside for the cases and restored at the end, so the last Init
    // shows the real file still works.
    std::filesystem::rename(database, saved);
    const std::string shown_start = std::string(kNoDatabaseText) + " Data source \"Vantrell\" (defined in " +
                                    m_Home.Path() + "/odbc.ini), database file " + database;
    const struct {
        const char* name;
        std::string bytes;  // of vantrell.db; "-": no such file
        std::string shown;
    } cases[] = {
        {"no such file", "-", shown_start + " (no such file): [HY000] [unixODBC][SQLite]connect failed"},
        {"not a database", std::string(2048, 'Z'),
         shown_start + ": reading table tblSMSSent: [HY000] [SQLite]file is not a database (26)"},
    };
    for (const auto& c : cases) {
        // Each case starts with no file; "-" leaves it missing, and any other case writes its
        // bytes.
        std::filesystem::remove(database);
        if (c.bytes != "-") {
            m_Home.Write("vantrell.db", c.bytes);
        }
        m_Messages.m_Texts.clear();
        CServiceManager services(m_LogDir);
        EXPECT_FALSE(services.Init()) << c.name;
        EXPECT_EQ(m_Messages.m_Texts, std::vector<std::string>{c.shown}) << c.name;
        // The connection object survives a failed Init, which is how the operator's detail stays
        // readable.
        ASSERT_NE(services.Database(), nullptr) << c.name;
        EXPECT_FALSE(services.Database()->Connection().IsConnected()) << c.name;
        EXPECT_EQ(services.Spoolers(), nullptr) << c.name;
        EXPECT_TRUE(PluginTrace().empty()) << c.name;
        // A failed connect leaves a file only where the case wrote one, and creates none
        // otherwise.
        EXPECT_EQ(std::filesystem::exists(database), c.bytes != "-") << c.name;
    }

    std::filesystem::remove(database);
    std::filesystem::rename(saved, database);
    m_Messages.m_Texts.clear();
    CServiceManager services(m_LogDir);
    EXPECT_TRUE(services.Init()) << ::testing::PrintToString(m_Messages.m_Texts);
    // After a successful connect FailureDetail is empty, so no earlier failure's text lingers.
    EXPECT_TRUE(services.Database()->FailureDetail().empty());
}

TEST_F(ServiceManagerTest, SubscriberReloadReplacesRowsOnlyWhenEveryStepSucceeded) {
    CServiceManager services(m_LogDir);
    ASSERT_TRUE(services.Init());
    DbConnection& connection = services.Database()->Connection();
    const SubscriberReloadPaths paths = SubscriberReloadPaths::Default();
    const std::string runs = m_Home.Path() + "/runs";
    const struct {
        const char* name;
        std::string check;  // body of CheckFileStatus
        std::string load;   // body of LoadData
        bool replaced;
        std::string ran;
    } cases[] = {
        {"error flag left", "echo check >> " + runs + "; touch ErrorFile.cps", "echo load >> " + runs, false,
         "check\n"},
        {"checker fails", "echo check >> " + runs + "; exit 1", "echo load >> " + runs, false, "check\n"},
        {"loader fails", "echo check >> " + runs, "echo load >> " + runs + "; exit 2", false,
         "check\nload\n"},
        {"damaged line", "echo check >> " + runs, "printf '+200,1\\nbad\\n' > \"$1\"", false, "check\n"},
        {"good data", "echo check >> " + runs, "printf '+300,1\\r\\n+301,0\\n\\n' > \"$1\"", true, "check\n"},
    };
    // Only "good data" replaces the rows: it is accepted with CRLF endings and a blank line, and
    // the result is +300,1 and +301,0 with Frequency emptied. A leftover error flag or a failing
    // checker stops the reload before LoadData runs, as `ran` shows. A failing loader or an
    // unparsable line leaves both tables as Fill made them.
    for (const auto& c : cases) {
        // Clears the error flag and the run record so no case sees the one before it.
        std::filesystem::remove(paths.ErrorFlag);
        std::filesystem::remove(runs);
        DbStatement(connection).Execute("DELETE FROM SubscriberMaster");
        DbStatement(connection).Execute("DELETE FROM Frequency");
        Fill(connection);
        Script("reload/CheckFileStatus", c.check);
        Script("reload/LoadData", c.load);
        EXPECT_EQ(ReloadSubscriberTable(connection, paths), c.replaced) << c.name;
        EXPECT_EQ(TempHome::Read(runs), c.ran) << c.name;
        if (c.replaced) {
            EXPECT_EQ(Subscribers(connection), (std::vector<std::string>{"+300,1", "+301,0"})) << c.name;
            EXPECT_EQ(FrequencyRows(connection), 0) << c.name;
        } else {
            EXPECT_EQ(Subscribers(connection), std::vector<std::string>{"+100,1"}) << c.name;
            EXPECT_EQ(FrequencyRows(connection), 1) << c.name;
        }
    }
}

TEST_F(ServiceManagerTest, NightlyCheckStartsOneReloadBetweenFourAndSixAndForgetsItAfterwards) {
    Script("reload/CheckFileStatus", "exit 0");
    Script("reload/LoadData", "printf '+500,1\\n' > \"$1\"");
    CServiceManager services(m_LogDir);
    ASSERT_TRUE(services.Init());
    CDatabaseConnection& database = *services.Database();
    FakeClock clock;
    ScopedClock scoped(clock);
    const auto at = [](int hour) {
        std::chrono::system_clock::time_point when;
        OleDateTime(2026, 5, 6, hour, 30, 0).ToTimePoint(when);
        return when;
    };
    EXPECT_TRUE(ReloadDoneToday());  // set when the connection is made
    clock.SetWallTime(at(4));
    database.OnTimer();
    // At 4:30 the flag set when the connection was made still holds, so no reload starts.
    EXPECT_FALSE(database.ReloadThread().IsValid());
    clock.SetWallTime(at(7));
    database.OnTimer();
    // At 7:30, outside the window, the flag is forgotten, which opens the way for the next one.
    EXPECT_FALSE(ReloadDoneToday());
    clock.SetWallTime(at(5));
    database.OnTimer();
    // Back inside the window at 5:30, one reload thread starts. Once it ends, the flag is set
    // again, nothing is running, and the table holds only the loader's row.
    ASSERT_TRUE(database.ReloadThread().IsValid());
    ASSERT_TRUE(database.ReloadThread().WaitForEnd(std::chrono::seconds(60)));
    EXPECT_TRUE(ReloadDoneToday());
    EXPECT_FALSE(ReloadRunning());
    EXPECT_EQ(Subscribers(database.Connection()), std::vector<std::string>{"+500,1"});
}

#include "tools/setup/database_setup.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "common/db/db_statement.h"
#include "common/db/vantrell_data_source.h"
#include "testing/support/temp_home.h"
#include "tools/setup/data_source_files.h"
#include "tools/setup/instance_files.h"
#include "tools/setup/setup_report.h"

namespace {

// The parent's earlier connects pointed ODBCINI/ODBCSYSINI at its own (by now removed) instance
// folders; the child must choose afresh, as a process started by an operator does.
void ForgetInheritedOdbcIni() {
    unsetenv("ODBCINI");
    unsetenv("ODBCSYSINI");
}

std::string Sqlite(const std::string& database, const std::string& sql) {
    const std::string command = "sqlite3 -batch '" + database + "' \"" + sql + "\"";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
            output.append(buffer, got);
        }
        pclose(pipe);
    }
    return output;
}

class DatabaseSetupTest : public ::testing::Test {
protected:
    std::string Database() const { return m_Home.Path() + "/vantrell.db"; }
    TempHome m_Home;
};

TEST_F(DatabaseSetupTest, CreatesEveryTableReadableOnlyByTheOwner) {
    ASSERT_TRUE(SetUpInstanceDatabase(m_Home.Path()));
    EXPECT_EQ(Sqlite(Database(),
                     "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
                     "ORDER BY name"),
              "Administrators\nBlocked\nCategoryMaster\nFrequency\nMapPOPServer\nMulticastUsers\nRecentSMS\n"
              "RequestLog\nRequestMobile\nServiceList\nSubscriberMaster\nSubscriberServices\ntblReqSMS\n"
              "tblSMSQueue\ntblSMSSent\n");
    struct stat info {};
    ASSERT_EQ(stat(Database().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Sqlite(Database(), "PRAGMA journal_mode"), "wal\n");
}

TEST_F(DatabaseSetupTest, ASecondRunKeepsRowsAndAddsMissingTables) {
    ASSERT_TRUE(SetUpInstanceDatabase(m_Home.Path()));
    Sqlite(Database(),
           "INSERT INTO SubscriberMaster (MobileNumber, SMSEnabled) VALUES ('+4915', 1); DROP TABLE "
           "Blocked;");
    ASSERT_TRUE(SetUpInstanceDatabase(m_Home.Path()));
    EXPECT_EQ(Sqlite(Database(), "SELECT MobileNumber FROM SubscriberMaster"), "+4915\n");
    EXPECT_EQ(Sqlite(Database(), "SELECT COUNT(*) FROM Blocked"), "0\n");
}

TEST_F(DatabaseSetupTest, PopShortNamesAreUniqueAndAnOlderDatabaseWithTwinsKeepsWorking) {
    ASSERT_TRUE(SetUpInstanceDatabase(m_Home.Path()));
    Sqlite(Database(), "INSERT INTO MapPOPServer (ShortName, ServerAddr) VALUES ('office', 'pop.a');");
    Sqlite(Database(), "INSERT INTO MapPOPServer (ShortName, ServerAddr) VALUES ('office', 'pop.b');");
    EXPECT_EQ(Sqlite(Database(), "SELECT ServerAddr FROM MapPOPServer"), "pop.a\n");

    // A database made before the key, already holding a short name twice.
    Sqlite(Database(),
           "DROP INDEX MapPOPServerByShortName; INSERT INTO MapPOPServer (ShortName, ServerAddr) VALUES "
           "('office', 'pop.b');");
    ASSERT_TRUE(SetUpInstanceDatabase(m_Home.Path()));
    EXPECT_EQ(Sqlite(Database(), "SELECT ServerAddr FROM MapPOPServer ORDER BY ServerAddr"),
              "pop.a\npop.b\n");
    // Once they are told apart, the next run adds the key.
    Sqlite(Database(), "UPDATE MapPOPServer SET ShortName = 'branch' WHERE ServerAddr = 'pop.b';");
    ASSERT_TRUE(SetUpInstanceDatabase(m_Home.Path()));
    EXPECT_EQ(Sqlite(Database(), "SELECT name FROM sqlite_master WHERE name = 'MapPOPServerByShortName'"),
              "MapPOPServerByShortName\n");
}

TEST_F(DatabaseSetupTest, TheIdentityOfTheRequestTableCounts) {
    ASSERT_TRUE(SetUpInstanceDatabase(m_Home.Path()));
    EXPECT_EQ(Sqlite(Database(),
                     "INSERT INTO tblReqSMS (MobileNumber, Message, SentTime) VALUES ('1', 'a', "
                     "'2026-12-14 10:00:00.000'), ('2', 'b', '2026-12-14 10:00:00.000'); "
                     "SELECT RecordId FROM tblReqSMS ORDER BY RecordId"),
              "1\n2\n");
}

TEST_F(DatabaseSetupTest, MissingFolderOrForeignFileFails) {
    EXPECT_FALSE(SetUpInstanceDatabase(m_Home.Path() + "/no/such/folder"));
    m_Home.Write("vantrell.db", std::string(4096, 'x'));
    EXPECT_FALSE(SetUpInstanceDatabase(m_Home.Path()));
    EXPECT_EQ(TempHome::Read(Database()), std::string(4096, 'x'));
}

// The whole road of a fresh instance: files, database and the data source by name, with no server.
// unixODBC keeps the ini paths it saw first, so the connect runs in a process of its own.
TEST_F(DatabaseSetupTest, FreshInstanceAnswersThroughTheDataSourceName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ForgetInheritedOdbcIni();
            InstancePaths paths(m_Home.Path());
            SetupReport report;
            if (!WriteDataSourceFiles(paths, report) || !SetUpInstanceDatabase(m_Home.Path())) {
                std::exit(2);
            }
            DbConnection connection;
            if (!OpenVantrellDataSource(connection)) {
                std::fprintf(stderr, "%s\n", connection.LastError().c_str());
                std::exit(3);
            }
            DbStatement statement(connection);
            std::vector<DbRow> rows;
            if (!statement.Query("SELECT COUNT(*) FROM RequestLog", {}, {{DbType::kInteger}}, rows) ||
                rows.size() != 1 || rows[0][0].Int() != 0) {
                std::exit(4);
            }
            std::exit(connection.Dialect() == DbDialect::kSqlite ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

// An instance made before the write-ahead log: its odbc.ini names no journal mode and its file is in
// rollback-journal mode. The first connect by name switches the file; every connect commits without
// waiting for the disk.
TEST_F(DatabaseSetupTest, AnOlderInstanceWorksInTheWriteAheadLogOnceConnected) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ForgetInheritedOdbcIni();
            InstancePaths paths(m_Home.Path());
            SetupReport report;
            if (!WriteDataSourceFiles(paths, report) || !SetUpInstanceDatabase(m_Home.Path())) {
                std::exit(2);
            }
            m_Home.Write("odbcinst.ini",
                         OdbcinstIniText(FindSqliteOdbcDriver()));  // as before, nothing to change there
            m_Home.Write("odbc.ini",
                         "[Vantrell]\nDriver=SQLite3\nDatabase=" + Database() + "\nTimeout=100000\n");
            if (Sqlite(Database(), "PRAGMA journal_mode=DELETE") != "delete\n") {
                std::exit(3);
            }
            // Kept open to the end: committed rows of the log are visible to other programs at once.
            DbConnection connection;
            if (!OpenVantrellDataSource(connection)) {
                std::fprintf(stderr, "%s\n", connection.LastError().c_str());
                std::exit(4);
            }
            DbStatement statement(connection);
            std::vector<DbRow> rows;
            if (!statement.Query("PRAGMA synchronous", {}, {{DbType::kInteger}}, rows) || rows.size() != 1 ||
                rows[0][0].Int() != 1) {
                std::exit(5);
            }
            if (!statement.Execute("INSERT INTO Blocked (Content, Category) VALUES (?, ?)", {"x", 0})) {
                std::exit(6);
            }
            std::exit(
                Sqlite(Database(), "PRAGMA journal_mode; SELECT Content FROM Blocked") == "wal\nx\n" ? 0 : 7);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

/*
 * Tests the data-source check against real databases and against ini files written for each case.
 * GatewayTablesTest runs once per engine and is skipped when TestDatabase gives a reason; it drops
 * one gateway table at a time and rebuilds the schema after each drop.
 * DescribeDataSourceProblemTest points ODBCINI and ODBCSYSINI into a temporary home, rewrites the
 * ini files and the database file for every case, and compares the whole message.
 */
#include "common/db/data_source_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/db/db_statement.h"
#include "common/db/odbc_ini.h"
#include "common/db/sql_script.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

namespace {

// Sets an environment variable for its own life and restores the old value (or none).
class ScopedEnvironment {
public:
    // The old value is saved before it is overwritten, so the destructor can restore it, or remove
    // the variable when there was none.
    ScopedEnvironment(const char* name, const std::string& value) : m_Name(name) {
        if (const char* old = std::getenv(name)) {
            m_Old = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (m_Old) {
            setenv(m_Name, m_Old->c_str(), 1);
        } else {
            unsetenv(m_Name);
        }
    }
    // Not copyable: two copies would each restore the variable when destroyed.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_Name;
    std::optional<std::string> m_Old;
};

class GatewayTablesTest : public ::testing::TestWithParam<DbDialect> {
protected:
    void SetUp() override {
        // A skipped engine never opens a connection, and the test body does not run.
        if (!m_Database.SkipReason().empty()) {
            GTEST_SKIP() << m_Database.SkipReason();
        }
        ASSERT_TRUE(m_Database.Open(m_Connection)) << m_Database.Error();
    }

    TempHome m_Home;
    TestDatabase m_Database{GetParam()};
    DbConnection m_Connection;
};

TEST_P(GatewayTablesTest, TheSchemaPassesAndEachMissingTableIsNamed) {
    std::string error = "untouched";
    EXPECT_TRUE(CanReadGatewayTables(m_Connection, error));
    // A successful check leaves `error` untouched.
    EXPECT_EQ(error, "untouched");

    // The three tables sit at different places in GatewayTables. Because the schema is rebuilt
    // after each drop, each one is the only missing table when the check runs, so the error must
    // name it.
    for (const char* table : {"tblSMSSent", "RequestMobile", "Administrators"}) {
        ASSERT_TRUE(DbStatement(m_Connection).Execute(std::string("DROP TABLE ") + table)) << table;
        EXPECT_FALSE(CanReadGatewayTables(m_Connection, error)) << table;
        // The message must start with "reading table <name>: [", where the bracket opens the
        // driver's diagnostics, and must contain each engine's own wording for a missing table.
        EXPECT_EQ(error.rfind(std::string("reading table ") + table + ": [", 0), 0u) << error;
        EXPECT_NE(error.find(GetParam() == DbDialect::kSqlite ? "no such table" : "does not exist"),
                  std::string::npos)
            << error;
        // Put back (the script creates only what is missing), so that the next one is the first missing.
        std::string script_error;
        ASSERT_TRUE(RunSqlScript(m_Connection, SchemaScript(GetParam()), script_error)) << script_error;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, GatewayTablesTest,
                         ::testing::Values(DbDialect::kSqlite, DbDialect::kPostgreSql),
                         [](const auto& info) { return std::string(TestDatabase::Name(info.param)); });

// The ini files as the driver manager finds them: ODBCINI and ODBCSYSINI point into a folder of the
// test's own.
class DescribeDataSourceProblemTest : public ::testing::Test {
protected:
    TempHome m_Home;
    // Declared after m_Home, whose Path it uses, so it is set up after the home and restored
    // before the home goes away.
    ScopedEnvironment m_UserIni{"ODBCINI", m_Home.Path() + "/odbc.ini"};
    ScopedEnvironment m_SystemIni{"ODBCSYSINI", m_Home.Path() + "/system"};
};

TEST_F(DescribeDataSourceProblemTest, NamesTheIniFileTheDatabaseAndTheDriversMessage) {
    const std::string user_ini = m_Home.Path() + "/odbc.ini";
    const std::string system_ini = m_Home.Path() + "/system/odbc.ini";
    const std::string database = m_Home.Path() + "/vantrell.db";
    const std::string sqlite_dsn = "[Vantrell]\nDriver = SQLite3\nDatabase = " + database + "\n";
    const struct {
        const char* name;
        // "-" leaves the file out
        std::string user_text;
        std::string system_text;
        // The database file's bytes: "" makes an empty file, which earns the "(empty file)" mark,
        // and "-" leaves the file out, which gives "(no such file)".
        std::string database_bytes;
        std::string expected;
    } cases[] = {
        {"database file missing", sqlite_dsn, "-", "-",
         "Data source \"Vantrell\" (defined in " + user_ini + "), database file " + database +
             " (no such file): [S1000] connect failed"},
        {"database file empty, section and keys in another case",
         "[vantrell]\nDRIVER=SQLite3\ndatabase=" + database + "\n", "-", "",
         "Data source \"Vantrell\" (defined in " + user_ini + "), database file " + database +
             " (empty file): [S1000] connect failed"},
        {"database file present", sqlite_dsn, "-", "not a database",
         "Data source \"Vantrell\" (defined in " + user_ini + "), database file " + database +
             ": [S1000] connect failed"},
        {"found in the system file", "[Other]\nDriver=SQLite3\n", sqlite_dsn, "-",
         "Data source \"Vantrell\" (defined in " + system_ini + "), database file " + database +
             " (no such file): [S1000] connect failed"},
        {"a server's database", "[Vantrell]\nDriver=/usr/lib/psqlodbcw.so\nDatabase=vantrell\n", "-", "-",
         "Data source \"Vantrell\" (defined in " + user_ini + "), database vantrell: [S1000] connect failed"},
        {"no database entry", "[Vantrell]\nDriver=SQLite3\n", "-", "-",
         "Data source \"Vantrell\" (defined in " + user_ini + "), no database named: [S1000] connect failed"},
        {"defined nowhere", "", "-", "-",
         "Data source \"Vantrell\" is defined in none of " + user_ini + " (empty file), " + system_ini +
             " (no such file), so no database file is named: [S1000] connect failed"},
        {"commented out", "# [Vantrell]\n;Database=x\n", "[Vantrell\n", "-",
         "Data source \"Vantrell\" is defined in none of " + user_ini + ", " + system_ini +
             ", so no database file is named: [S1000] connect failed"},
    };
    // Every case starts with no ini files and no database file, so nothing carries over from the
    // previous case.
    for (const auto& c : cases) {
        std::filesystem::remove(user_ini);
        std::filesystem::remove(system_ini);
        std::filesystem::remove(database);
        if (c.user_text != "-") {
            m_Home.Write("odbc.ini", c.user_text);
        }
        if (c.system_text != "-") {
            m_Home.Write("system/odbc.ini", c.system_text);
        }
        if (c.database_bytes != "-") {
            m_Home.Write("vantrell.db", c.database_bytes);
        }
        // The cases show the following: section and key names match in any case; a section found
        // only in the system file is reported with that file; lines starting with "#" or ";" and
        // an unclosed "[Vantrell" define nothing; and the files looked in are marked only when
        // they are missing or empty.
        EXPECT_EQ(DescribeDataSourceProblem("Vantrell", "[S1000] connect failed"), c.expected) << c.name;
    }
}

TEST_F(DescribeDataSourceProblemTest, QuotesAtMostAKilobyteOfTheDriverOnOneLine) {
    m_Home.Write("odbc.ini", "[Vantrell]\nDriver=SQLite3\nDatabase=/nowhere/vantrell.db\n");
    // The newline, the carriage return, the escape and the bell each become one blank, and the
    // 5000 "x" push the text past the limit.
    const std::string flood = "[HY000] first\nsecond\r\x1b]0;title\x07" + std::string(5000, 'x');
    const std::string line = DescribeDataSourceProblem("Vantrell", flood);
    const std::string prefix = "Data source \"Vantrell\" (defined in " + m_Home.Path() +
                               "/odbc.ini), database file /nowhere/vantrell.db (no such file): ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const std::string quoted = line.substr(prefix.size());
    // The limit plus the four bytes of " ...".
    EXPECT_EQ(quoted.size(), kQuotedDriverTextLimit + 4) << quoted;
    EXPECT_EQ(quoted.substr(0, 32), "[HY000] first second  ]0;title x");
    EXPECT_EQ(quoted.substr(quoted.size() - 4), " ...");
    // No byte of the whole line, prefix included, is a control byte.
    for (char c : line) {
        EXPECT_GE(static_cast<unsigned char>(c), 0x20) << line;
    }
}

}  // namespace

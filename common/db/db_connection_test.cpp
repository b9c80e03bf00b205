/*
 * Tests the connection-string builder and its redaction, the secret hiding in diagnostics, how
 * failed connects report their reason, the splitting of SQL scripts, and that both schema scripts
 * hold the same tables. None of them needs a running database. The connect tests point at a driver
 * that does not exist, at a SQLite file that is missing, or at a loopback port that refuses
 * connections, and then read LastError. Each connect test makes a TempHome before its
 * DbConnection.
 */
#include "common/db/db_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "common/db/odbc_diagnostics.h"
#include "common/db/sql_script.h"
#include "testing/support/refusing_simulator_port.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

namespace {

// Each case states whether building succeeds and the exact text. For example, "a;UID=root" is
// braced, so UID cannot become a second attribute, and "x}y{z" doubles only the closing brace.
TEST(ConnectionString, QuotesOnlyValuesThatCouldAddAnAttribute) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> attributes;
        bool ok;
        std::string text;
    } cases[] = {
        {"plain values stay bare",
         {{"DRIVER", "/usr/lib/x.so"}, {"SERVER", "db1"}, {"UID", "sa"}},
         true,
         "DRIVER=/usr/lib/x.so;SERVER=db1;UID=sa"},
        {"semicolon is braced", {{"PWD", "a;UID=root"}}, true, "PWD={a;UID=root}"},
        {"closing brace doubled", {{"PWD", "x}y{z"}}, true, "PWD={x}}y{z}"},
        {"blanks at the ends kept", {{"PWD", " pw "}}, true, "PWD={ pw }"},
        {"empty value", {{"PWD", ""}}, true, "PWD="},
        {"key with a blank refused", {{"BAD KEY", "x"}}, false, ""},
        {"key with a semicolon refused", {{"A;B", "x"}}, false, ""},
        {"empty key refused", {{"", "x"}}, false, ""},
        {"zero byte refused", {{"PWD", std::string("a\0b", 3)}}, false, ""},
    };
    for (const auto& c : cases) {
        // Each case starts with non-empty text, so a refused case proves that `out` is emptied
        // rather than left alone.
        std::string text = "left over";
        EXPECT_EQ(BuildConnectionString(c.attributes, text), c.ok) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

// In the braced case, "}}" is a brace inside the value, so redaction must run to the single "}"
// before ";SERVER=x" and keep SERVER.
TEST(ConnectionString, RedactionHidesEveryPasswordForm) {
    const struct {
        const char* name;
        std::string text;
        std::string redacted;
    } cases[] = {
        {"bare", "DSN=Vantrell;UID=sa;PWD=quilt", "DSN=Vantrell;UID=sa;PWD=****"},
        {"braced with doubled brace", "UID=sa;PWD={a;b}}c};SERVER=x", "UID=sa;PWD=****;SERVER=x"},
        {"PASSWORD key, any case", "uid=sa;password=topsecret", "uid=sa;password=****"},
        {"no password", "DSN=Vantrell", "DSN=Vantrell"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RedactConnectionString(c.text), c.redacted) << c.name;
    }
}

TEST(Diagnostics, SecretIsHiddenWhereverItAppears) {
    EXPECT_EQ(HideSecret("login pw1 failed, pw1 again", "pw1"), "login **** failed, **** again");
    // An empty secret must leave the text unchanged, not match at every position.
    EXPECT_EQ(HideSecret("nothing", ""), "nothing");
}

// The driver path does not exist, so the connect fails inside unixODBC. The one-second log-in
// time-out only bounds the test.
TEST(DbConnectionFailure, ReportsTheDriversReasonWithoutThePassword) {
    TempHome home;
    DbConnection connection;
    const std::string password = "Not-In-Any-Log-42";
    std::string text;
    ASSERT_TRUE(BuildConnectionString({{"DRIVER", "/no/such/driver.so"}, {"PWD", password}}, text));
    EXPECT_FALSE(connection.ConnectString(text, std::chrono::seconds(1)));
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_FALSE(connection.LastError().empty());
    // The password is in the connection string, so this checks that it was removed from every
    // diagnostic.
    EXPECT_EQ(connection.LastError().find(password), std::string::npos) << connection.LastError();
    EXPECT_EQ(connection.Dialect(), DbDialect::kUnknown);
    // Disconnect must be callable after a failed connect, with no handles to free.
    connection.Disconnect();  // harmless when never connected
}

// A database file named with NoCreat (as the channels name theirs) that is not there stays not there,
// and the connect's error says which file and why; without NoCreat the driver would make it.
TEST(DbConnectionFailure, AMissingSqliteFileIsNotCreatedAndIsNamedWithTheReason) {
    TempHome home;
    const std::string database = home.Path() + "/vantrel.db";
    DbConnection connection;
    // The call uses the default log-in time-out. NoCreat=1 keeps the driver from making the file.
    EXPECT_FALSE(
        connection.ConnectString("DRIVER=" + SqliteOdbcDriver() + ";Database=" + database + ";NoCreat=1"));
    EXPECT_FALSE(std::filesystem::exists(database));
    // The message is the file name, the system error text with its number, the NoCreat note, and
    // then the driver's own "[...]" diagnostics.
    const std::string expected =
        "database file " + database + ": No such file or directory (2); a missing file is not created; [";
    EXPECT_EQ(connection.LastError().substr(0, expected.size()), expected) << connection.LastError();
    EXPECT_NE(connection.LastError().find("[SQLite]"), std::string::npos) << connection.LastError();
}

// Drivers break their messages over lines and indent them: the error is one line with the words
// joined by a blank, as the operator reads it in an event.
TEST(DbConnectionFailure, TheDriversMessageIsOneLine) {
    TempHome home;
    const std::uint16_t port = RefusingLoopbackPort();
    // The test stops here if the helper answered 0 instead of a port.
    ASSERT_NE(port, 0);
    DbConnection connection;
    std::string text;
    ASSERT_TRUE(BuildConnectionString({{"DRIVER", PostgreSqlOdbcDriver()},
                                       {"SERVER", "127.0.0.1"},
                                       {"PORT", std::to_string(port)},
                                       {"DATABASE", "queue"},
                                       {"UID", "gateway"}},
                                      text));
    EXPECT_FALSE(connection.ConnectString(text, std::chrono::seconds(2)));
    const std::string error = connection.LastError();
    // The driver's text was broken after "Connection refused"; after joining, a single blank
    // stands between the two sentences.
    EXPECT_NE(error.find("Connection refused Is the server running"), std::string::npos) << error;
    EXPECT_EQ(error.find_first_of("\r\n\t"), std::string::npos) << error;
    EXPECT_EQ(error.find("  "), std::string::npos) << error;

    // Blanks at both ends are dropped, and each run of CR, LF, tab or blanks becomes one blank.
    EXPECT_EQ(OneLineDriverText("  failed:\r\n\tIs the server  running?\n"),
              "failed: Is the server running?");
    EXPECT_EQ(OneLineDriverText(""), "");
}

// The trailing "-- end" line and the heading are dropped. The comment inside the CREATE TABLE is
// kept, because it sits within a statement. CRLF and trailing blanks after a semicolon are
// removed.
TEST(SqlScript, SplitsAtLineEndSemicolonsAndDropsComments) {
    const auto statements = SplitSqlScript(
        "-- heading\n\nCREATE TABLE A (\n    X INTEGER -- kept inside\n);\r\nCREATE INDEX I ON A (X);  \n-- "
        "end\n");
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[0], "CREATE TABLE A (\n    X INTEGER -- kept inside\n)");
    EXPECT_EQ(statements[1], "CREATE INDEX I ON A (X)");
}

TEST(SqlScript, BothSchemasHoldTheSameTables) {
    auto tables = [](DbDialect dialect) {
        std::vector<std::string> names;
        // Each table name is the word after the prefix, up to the next blank.
        for (const std::string& statement : SplitSqlScript(SchemaScript(dialect))) {
            const std::string prefix = "CREATE TABLE IF NOT EXISTS ";
            // rfind with position 0 is a starts-with test.
            if (statement.rfind(prefix, 0) == 0) {
                names.push_back(
                    statement.substr(prefix.size(), statement.find(' ', prefix.size()) - prefix.size()));
            }
        }
        return names;
    };
    const auto sqlite = tables(DbDialect::kSqlite);
    // Both dialects must list the same 15 names in the same order, and kUnknown has no script at
    // all.
    EXPECT_EQ(sqlite.size(), 15u);
    EXPECT_EQ(sqlite, tables(DbDialect::kPostgreSql));
    EXPECT_TRUE(SchemaScript(DbDialect::kUnknown).empty());
}

}  // namespace

/*
 * Checks the configured-database helpers through their results: how
 * BuildConfiguredConnectionString splits a server text into SERVER and PORT and leaves other forms
 * as written, when it adds NoCreat for SQLite, how it braces a value and refuses a zero byte, that
 * ReadConfiguredDatabase returns the protected password in clear from a channel key, and which
 * fault text PrepareConfiguredConnection gives. Each test walks a table of cases in a loop and
 * tags every failure with the case's name.
 */
#include "common/db/configured_database.h"

#include <gtest/gtest.h>

#include <string>

#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/protected_value.h"
#include "platform/registry_store.h"
#include "testing/support/temp_home.h"

// A trailing run of digits counts as a port only when it is 1 to 65535 without a leading zero and
// follows a host or a bracketed address. "fe80::1" keeps its last ":1" because the host part
// "fe80:" still holds a colon, and "db:54;x" stays whole but is braced for its ";".
TEST(ConfiguredDatabaseTest, ServerPortBecomesThePortAttributeAndOtherServerTextStaysAsWritten) {
    const struct {
        const char* name;
        const char* server;
        const char* expected;
    } cases[] = {
        {"host alone", "db.example", "SERVER=db.example;Database"},
        {"host and port", "127.0.0.1:5433", "SERVER=127.0.0.1;PORT=5433;Database"},
        {"bracketed IPv6 address and port", "[::1]:5433", "SERVER=::1;PORT=5433;Database"},
        {"bare IPv6 address", "fe80::1", "SERVER=fe80::1;Database"},
        {"named instance", "db\\SQLEXPRESS", "SERVER=db\\SQLEXPRESS;Database"},
        {"comma port of other drivers", "db,1433", "SERVER=db,1433;Database"},
        {"port out of range", "db:65536", "SERVER=db:65536;Database"},
        {"port zero", "db:0", "SERVER=db:0;Database"},
        {"no host", ":5432", "SERVER=:5432;Database"},
        {"port with more than digits", "db:54;x", "SERVER={db:54;x};Database"},
        {"empty", "", "SERVER=;Database"},
    };
    for (const auto& c : cases) {
        std::string out;
        // Every other part of the settings is fixed, so only the SERVER (and PORT) slice of the
        // expected string differs between cases.
        ASSERT_TRUE(BuildConfiguredConnectionString({"Driver", c.server, "queue", "user", "pw"}, out))
            << c.name;
        EXPECT_EQ(out, std::string("DRIVER=Driver;") + c.expected + "=queue;UID=user;PWD=pw") << c.name;
    }
}

// The SQLite driver would make a new, empty database where the named file is missing; the other
// drivers' strings stay as they were.
TEST(ConfiguredDatabaseTest, TheSqliteDriverIsToldNeverToCreateTheDatabaseFile) {
    const struct {
        const char* driver;
        const char* tail;
    } cases[] = {
        {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so", ";NoCreat=1"},
        {"SQLite3", ";NoCreat=1"},
        {"/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so", ""},
        {"PostgreSQL Unicode", ""},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(BuildConfiguredConnectionString({c.driver, "", "/data/queue.db", "", ""}, out))
            << c.driver;
        EXPECT_EQ(out,
                  std::string("DRIVER=") + c.driver + ";SERVER=;Database=/data/queue.db;UID=;PWD=" + c.tail)
            << c.driver;
    }
}

// A password holding ";DSN=other" is braced, so it stays one PWD value instead of adding a DSN
// attribute. A zero byte in any value fails the build and leaves `out` empty, even though the
// first call had filled it.
TEST(ConfiguredDatabaseTest, AValueThatWouldAddAnAttributeIsQuotedAndAZeroByteIsRefused) {
    std::string out;
    ASSERT_TRUE(BuildConfiguredConnectionString({"Driver", "db:5432", "queue", "user", "pw;DSN=other"}, out));
    EXPECT_EQ(out, "DRIVER=Driver;SERVER=db;PORT=5432;Database=queue;UID=user;PWD={pw;DSN=other}");
    EXPECT_FALSE(
        BuildConfiguredConnectionString({"Driver", "db", std::string("qu\0eue", 6), "user", "pw"}, out));
    EXPECT_TRUE(out.empty());
}

TEST(ConfiguredDatabaseTest, TheConnectionPartsComeFromTheChannelKeyWithThePasswordInClear) {
    TempHome home;
    ASSERT_TRUE(EnsureMachineKey());
    ASSERT_EQ(RegistryStore::CreateKey(std::string(RegistryLayout::kRoot) + "\\Feeders\\DATABASE"),
              kRegistrySuccess);
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.OpenKey(RegistryLayout::kRoot));
    ASSERT_TRUE(key.OpenSubKey("Feeders\\DATABASE"));
    key.SetStringValue("DBDriver", "Driver");
    key.SetStringValue("DBServer", "db:5432");
    key.SetStringValue("DBDatabase", "queue");
    key.SetStringValue("DBUid", "user");
    key.SetProtectedValue("DbPwd", "secret");
    // The protected value is not stored as the plain text, so reading it back as an ordinary
    // string must not give the password.
    ASSERT_NE(key.QueryStringValue("DbPwd"), "secret");
    const ConfiguredDatabase database = ReadConfiguredDatabase(key);
    EXPECT_EQ(database.Driver, "Driver");
    EXPECT_EQ(database.Server, "db:5432");
    EXPECT_EQ(database.Database, "queue");
    EXPECT_EQ(database.User, "user");
    EXPECT_EQ(database.Password, "secret");
    // A value missing from the key reads as an empty string.
    key.DeleteValue("DBServer");
    EXPECT_EQ(ReadConfiguredDatabase(key).Server, "");
}

TEST(ConfiguredDatabaseTest, ANameThatIsNotPlainOrAZeroByteInTheSettingsIsRefusedWithTheReason) {
    const ConfiguredDatabase good{"Driver", "db", "queue", "user", "pw"};
    const struct {
        const char* name;
        std::string table;
        std::string column;
        ConfiguredDatabase database;
        const char* fault;
    } cases[] = {
        {"plain names", "dbo.Queue_1", "Sender", good, ""},
        {"statement in a table name", "Queue; DROP TABLE Queue", "Sender", good,
         "Unable to open database: the setting DbTable \"Queue; DROP TABLE Queue\" is not a plain table or "
         "column name (letters, digits, \"_\" and \".\" only)"},
        {"empty column name", "Queue", "", good,
         "Unable to open database: the setting DbMobile \"\" is not a plain table or column name (letters, "
         "digits, \"_\" and \".\" only)"},
        {"zero byte in the password",
         "Queue",
         "Sender",
         {"Driver", "db", "queue", "user", std::string("p\0w", 3)},
         "Unable to open database: the connection settings hold a zero byte"},
    };
    for (const auto& c : cases) {
        std::string connection_string;
        // "stale" proves that the fault is cleared when every check passes.
        std::string fault = "stale";
        // Names are checked before the connection string is built, so the zero-byte case reaches
        // the build only because both of its names are plain. An empty name is refused just as one
        // holding blanks and ";" is.
        EXPECT_EQ(PrepareConfiguredConnection(c.database, {{"DbTable", c.table}, {"DbMobile", c.column}},
                                              connection_string, fault),
                  std::string(c.fault).empty())
            << c.name;
        EXPECT_EQ(fault, c.fault) << c.name;
        if (fault.empty()) {
            EXPECT_EQ(connection_string, "DRIVER=Driver;SERVER=db;Database=queue;UID=user;PWD=pw") << c.name;
        }
    }
}

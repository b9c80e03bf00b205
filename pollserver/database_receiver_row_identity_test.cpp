// The database receiver on the kinds of receiving table another program keeps, on SQLite and
// PostgreSQL: a table with a key of one column, one with a key of two columns (on SQLite WITHOUT
// ROWID), one without a key, and a view without one (on SQLite made writable by a trigger). Whatever
// the kind, a row is marked read only once its message is stored, no row is marked in the place of
// another, and each row's message comes at least once; with a key, exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/db/db_connection.h"
#include "common/db/db_statement.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/registry_store.h"
#include "pollserver/pollers/database_message_poller.h"
#include "pollserver/polling_flag.h"
#include "pollserver/test_support/database_receiver_drain.h"
#include "pollserver/test_support/database_receiver_settings.h"
#include "testing/support/held_sqlite_file.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

namespace {

enum class TableKind { kOneColumnKey, kTwoColumnKey, kNoKey, kViewWithoutKey };

const char* KindName(TableKind kind) {
    switch (kind) {
        case TableKind::kOneColumnKey:
            return "OneColumnKey";
        case TableKind::kTwoColumnKey:
            return "TwoColumnKey";
        case TableKind::kNoKey:
            return "NoKey";
        case TableKind::kViewWithoutKey:
        default:
            return "ViewWithoutKey";
    }
}

constexpr const char* kColumns =
    "Sender TEXT NOT NULL, Body TEXT, Arrived TIMESTAMP NOT NULL, Seen INTEGER NOT NULL DEFAULT 0";

// The statements making the table of `kind`; rows always go into Requests.
std::string MakeTable(DbDialect engine, TableKind kind) {
    const bool sqlite = engine == DbDialect::kSqlite;
    const std::string columns = kColumns;
    switch (kind) {
        case TableKind::kOneColumnKey:
            return "CREATE TABLE Requests (Id " + std::string(sqlite ? "INTEGER" : "SERIAL") +
                   " PRIMARY KEY, " + columns + ")";
        case TableKind::kTwoColumnKey:
            return "CREATE TABLE Requests (" + columns + ", PRIMARY KEY (Sender, Arrived))" +
                   (sqlite ? " WITHOUT ROWID" : "");
        case TableKind::kNoKey:
            return "CREATE TABLE Requests (" + columns + ")";
        case TableKind::kViewWithoutKey:
        default:
            // SQLite's views are written through a trigger, which the driver does not count.
            return "CREATE TABLE Requests (" + columns + "); " +
                   (sqlite ? "CREATE VIEW Incoming AS SELECT rowid AS Place, Sender, Body, Arrived, Seen "
                             "FROM Requests; "
                             "CREATE TRIGGER write_incoming INSTEAD OF UPDATE ON Incoming BEGIN "
                             "UPDATE Requests SET Seen = NEW.Seen WHERE rowid = OLD.Place; END"
                           : "CREATE VIEW Incoming AS SELECT * FROM Requests");
    }
}

std::string TableParamName(const ::testing::TestParamInfo<std::tuple<DbDialect, TableKind>>& info) {
    return std::string(TestDatabase::Name(std::get<0>(info.param))) + "_" + KindName(std::get<1>(info.param));
}

class DatabaseRowIdentityTest : public ::testing::TestWithParam<std::tuple<DbDialect, TableKind>> {
protected:
    void SetUp() override {
        RegistryStore::CreateKey(RegistryLayout::kRoot);
        ASSERT_TRUE(m_Key.OpenKey(RegistryLayout::kRoot));
        ConfigureDatabaseReceiver(m_Key);
        const std::string table = Kind() == TableKind::kViewWithoutKey ? "Incoming" : "Requests";
        if (IsSqlite()) {
            m_strSqliteFile = m_Home.Path() + "/requests.db";
            ASSERT_EQ(CreateSqliteFile(m_strSqliteFile, "SELECT 1"), "");
            m_Key.SetStringValue("DBDriver", SqliteOdbcDriver());
            m_Key.SetStringValue("DBDatabase", m_strSqliteFile);
            m_Key.SetStringValue("DbTable", table);
        } else {
            if (!m_Database.SkipReason().empty()) {
                GTEST_SKIP() << m_Database.SkipReason();
            }
            DbConnection connection;
            ASSERT_TRUE(m_Database.Open(connection)) << m_Database.Error();
            m_Key.SetStringValue("DBDriver", m_Database.Attribute("DRIVER"));
            m_Key.SetStringValue("DBServer",
                                 m_Database.Attribute("SERVER") + ":" + m_Database.Attribute("PORT"));
            m_Key.SetStringValue("DBDatabase", m_Database.Attribute("DATABASE"));
            m_Key.SetStringValue("DBUid", m_Database.Attribute("UID"));
            m_Key.SetProtectedValue("DbPwd", m_Database.Attribute("PWD"));
            m_Key.SetStringValue("DbTable", m_Database.Schema() + "." + table);
        }
        Shell(MakeTable(Engine(), Kind()));
        g_bPolling.store(true);
    }
    void TearDown() override { g_bPolling.store(false); }

    DbDialect Engine() const { return std::get<0>(GetParam()); }
    TableKind Kind() const { return std::get<1>(GetParam()); }
    bool IsSqlite() const { return Engine() == DbDialect::kSqlite; }
    bool Keyed() const { return Kind() == TableKind::kOneColumnKey || Kind() == TableKind::kTwoColumnKey; }
    // Runs `sql` with the engine's own shell, as the other program.
    std::vector<std::string> Shell(const std::string& sql) {
        return IsSqlite() ? SqliteShellQuery(m_strSqliteFile, sql) : m_Database.ShellQuery(sql);
    }
    static std::string At(int second) {
        return "'2026-01-01 10:" + std::string(second / 60 < 10 ? "0" : "") + std::to_string(second / 60) +
               ":" + (second % 60 < 10 ? "0" : "") + std::to_string(second % 60) + "'";
    }
    // Rows `first` to `last` (their seconds) from one sender with one text.
    void InsertAlike(const std::string& number, const std::string& text, int first, int last) {
        std::string values;
        for (int second = first; second <= last; ++second) {
            values += std::string(values.empty() ? "" : ", ") + "('" + number + "', '" + text + "', " +
                      At(second) + ")";
        }
        Shell("INSERT INTO Requests (Sender, Body, Arrived) VALUES " + values);
    }
    long long Count(const std::string& condition) {
        const std::vector<std::string> rows = Shell("SELECT count(*) FROM Requests WHERE " + condition);
        return rows.size() == 1 ? std::stoll(rows[0]) : -1;
    }
    // Seen of each row, in the order of their times.
    std::vector<std::string> SeenByTime() { return Shell("SELECT Seen FROM Requests ORDER BY Arrived"); }

    TempHome m_Home;
    TestDatabase m_Database{DbDialect::kPostgreSql};
    std::string m_strSqliteFile;
    CRegistryKey m_Key{HKEY_LOCAL_MACHINE};
};

// Five rows alike, and twenty more inserted while they are handed out: at no moment is a row marked
// read whose message is not stored (so a kill at any moment loses none), with a key exactly the rows
// stored are (a kill repeats at most the one in flight), and each row comes once.
TEST_P(DatabaseRowIdentityTest, NoRowIsMarkedBeforeItsMessageIsStoredAndEachComesOnce) {
    InsertAlike("5550100", "BAL", 0, 4);
    CDatabaseMessagePoller poller(nullptr);
    std::string mobile, text, reserved;
    long long stored = 0;
    while (stored < 100 && poller.FetchMessage(mobile, text, reserved, 0)) {
        EXPECT_EQ(mobile + "|" + text, "5550100|BAL");
        poller.ConfirmMessage(true);
        ++stored;
        if (stored == 2) {
            InsertAlike("5550100", "BAL", 5, 24);
        }
        const long long marked = Count("Seen = 1");
        if (Kind() == TableKind::kViewWithoutKey) {
            ASSERT_LE(marked, stored) << "after " << stored << " stored";
        } else {
            ASSERT_EQ(marked, stored) << "after " << stored << " stored";
        }
    }
    EXPECT_EQ(stored, 25);
    EXPECT_EQ(Count("Seen = 0"), 0);
}

// Two rows alike; another program deletes the one handed out, or marks it read itself, before its
// mark: no other row is marked in its stead, and the other row's message still comes.
TEST_P(DatabaseRowIdentityTest, ARowGoneBeforeItsMarkTakesNoOtherRowWithIt) {
    const struct {
        const char* name;
        const char* other_program;
        const char* seen_after;  // of the row left, once all is handed out
    } cases[] = {
        {"deleted", "DELETE FROM Requests WHERE Arrived = ", "1"},
        {"marked read by another program", "UPDATE Requests SET Seen = 1 WHERE Arrived = ", "1|1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shell("DELETE FROM Requests");
        InsertAlike("111", "BAL", 0, 1);
        CDatabaseMessagePoller poller(nullptr);
        std::string mobile, text, reserved;
        ASSERT_TRUE(poller.FetchMessage(mobile, text, reserved, 0));
        Shell(c.other_program + At(0));
        poller.ConfirmMessage(true);
        if (Kind() != TableKind::kViewWithoutKey) {
            EXPECT_EQ(Count("Seen = 0"), 1);  // the other row is not marked for the one gone
        }
        EXPECT_EQ(DrainDatabaseReceiver(poller), std::vector<std::string>{"111|BAL"});
        const std::vector<std::string> seen = SeenByTime();
        std::string joined;
        for (const std::string& row : seen) {
            joined += (joined.empty() ? "" : "|") + row;
        }
        EXPECT_EQ(joined, c.seen_after);
    }
}

// Another program touches the row handed out before its mark (an update of its own bookkeeping:
// PostgreSQL gives the row a new place; on SQLite a table without a key is renumbered): with a key the
// row is marked where it is, and only it; without one it is taken as gone and comes again (twice
// rather than never); the row alike is never marked in its stead.
TEST_P(DatabaseRowIdentityTest, ARowAnotherProgramTouchesBeforeItsMarkIsNeverMarkedForAnother) {
    InsertAlike("111", "BAL", 0, 1);
    CDatabaseMessagePoller poller(nullptr);
    std::string mobile, text, reserved;
    ASSERT_TRUE(poller.FetchMessage(mobile, text, reserved, 0));
    const bool renumbered = IsSqlite() && Kind() == TableKind::kNoKey;
    Shell("UPDATE Requests SET Seen = 0" + std::string(renumbered ? ", rowid = rowid + 100" : "") +
          " WHERE Arrived = " + At(0));
    poller.ConfirmMessage(true);
    if (Keyed()) {
        EXPECT_EQ(SeenByTime(), (std::vector<std::string>{"1", "0"}));  // the row handed out, only it
    } else if (Kind() == TableKind::kNoKey) {
        EXPECT_EQ(Count("Seen = 1"), 0);
    }
    std::vector<std::string> after = DrainDatabaseReceiver(poller);
    if (Keyed()) {
        EXPECT_EQ(after, std::vector<std::string>{"111|BAL"});
    } else if (Kind() == TableKind::kNoKey) {
        EXPECT_EQ(after, (std::vector<std::string>{"111|BAL", "111|BAL"}));
    } else {
        EXPECT_EQ(after, std::vector<std::string>{"111|BAL"});  // the second of the two alike
    }
    EXPECT_EQ(Count("Seen = 0"), 0);
}

// A trigger sets the status of some rows back as they are marked (SQLite: after the update;
// PostgreSQL: before it, keeping the old value, and the row moves all the same), so the update counts
// the row and it stays unread: the row is handed out once and passed over, and the row behind it
// comes, rather than the first coming again at every fetch.
TEST_P(DatabaseRowIdentityTest, ARowWhoseMarkATriggerUndoesIsHandedOutOnceAndTheRowBehindItComes) {
    Shell(IsSqlite() ? "CREATE TRIGGER keep_unread AFTER UPDATE OF Seen ON Requests WHEN NEW.Body = 'kept' "
                       "BEGIN UPDATE Requests SET Seen = 0 WHERE Sender = NEW.Sender AND Arrived = NEW.Arrived; "
                       "END"
                     : "CREATE FUNCTION keep_unread() RETURNS trigger AS $$ BEGIN IF OLD.Body = 'kept' THEN "
                       "NEW.Seen := OLD.Seen; END IF; RETURN NEW; END $$ LANGUAGE plpgsql; "
                       "CREATE TRIGGER keep_unread BEFORE UPDATE ON Requests FOR EACH ROW "
                       "EXECUTE FUNCTION keep_unread()");
    InsertAlike("111", "kept", 0, 0);
    InsertAlike("222", "behind", 1, 1);
    CDatabaseMessagePoller poller(nullptr);
    std::vector<std::string> messages = DrainDatabaseReceiver(poller);
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string>{"111|kept", "222|behind"}));
    EXPECT_TRUE(DrainDatabaseReceiver(poller).empty());
    EXPECT_EQ(SeenByTime(), (std::vector<std::string>{"0", "1"}));
}

// The same on PostgreSQL's tables with a key, whose rows move on each update.
class DatabaseKeyedRowTest : public DatabaseRowIdentityTest {};

// Another program updates every unread row all the time (an application keeping its own
// bookkeeping; PostgreSQL gives each row a new place each time): each row is handed out once all the
// same.
TEST_P(DatabaseKeyedRowTest, RowsAnotherProgramKeepsUpdatingComeOnceEach) {
    for (int row = 0; row < 30; ++row) {
        InsertAlike(std::to_string(1000 + row), "BAL", row, row);
    }
    DbConnection writer_connection;
    ASSERT_TRUE(m_Database.Open(writer_connection)) << m_Database.Error();
    std::atomic<bool> done{false};
    std::atomic<int> touches{0};
    std::thread writer([&] {
        DbStatement statement(writer_connection);
        while (!done.load()) {
            if (statement.Execute("UPDATE Requests SET Seen = 0 WHERE Seen = 0")) {
                ++touches;
            }
        }
    });
    CDatabaseMessagePoller poller(nullptr);
    std::vector<std::string> messages;
    std::string mobile, text, reserved;
    while (messages.size() < 100 && poller.FetchMessage(mobile, text, reserved, 0)) {
        messages.push_back(mobile);
        poller.ConfirmMessage(true);
    }
    done.store(true);
    writer.join();
    EXPECT_GT(touches.load(), 0);
    std::sort(messages.begin(), messages.end());
    std::vector<std::string> expected;
    for (int row = 0; row < 30; ++row) {
        expected.push_back(std::to_string(1000 + row));
    }
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(Count("Seen = 0"), 0);
}

INSTANTIATE_TEST_SUITE_P(Tables, DatabaseRowIdentityTest,
                         ::testing::Combine(::testing::Values(DbDialect::kSqlite, DbDialect::kPostgreSql),
                                            ::testing::Values(TableKind::kOneColumnKey,
                                                              TableKind::kTwoColumnKey, TableKind::kNoKey,
                                                              TableKind::kViewWithoutKey)),
                         TableParamName);

INSTANTIATE_TEST_SUITE_P(Tables, DatabaseKeyedRowTest,
                         ::testing::Combine(::testing::Values(DbDialect::kPostgreSql),
                                            ::testing::Values(TableKind::kOneColumnKey,
                                                              TableKind::kTwoColumnKey)),
                         TableParamName);

}  // namespace

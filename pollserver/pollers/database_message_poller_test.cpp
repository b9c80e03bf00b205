#include "pollserver/pollers/database_message_poller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "pollserver/polling_flag.h"
#include "pollserver/test_support/database_receiver_drain.h"
#include "testing/support/held_sqlite_file.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

namespace {

// A request table as another application keeps it, without a key column.
constexpr const char* kKeylessRequestTable =
    "CREATE TABLE Requests (Sender TEXT NOT NULL, Body TEXT, Arrived TIMESTAMP NOT NULL, "
    "Seen INTEGER NOT NULL DEFAULT 0)";

class DatabasePollerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_bPolling.store(true);  // the poll server runs
        m_strDatabase = m_Home.Path() + "/requests.db";
        ASSERT_EQ(CreateSqliteFile(m_strDatabase, kKeylessRequestTable), "");
        RegistryStore::CreateKey(RegistryLayout::kRoot);
        m_Key.OpenKey(RegistryLayout::kRoot);
        m_Key.CreateSubKey("Receivers\\DATABASE");
        m_Key.SetDWORDValue("DbDefault", 0);
        Set("DBDriver", SqliteOdbcDriver());
        Set("DBDatabase", m_strDatabase);
        Set("DbTable", "Requests");
        Set("DbMobile", "Sender");
        Set("DbMessage", "Body");
        Set("DbDate", "Arrived");
        Set("DbStatus", "Seen");
    }
    void TearDown() override { g_bPolling.store(false); }
    void Set(const std::string& name, const std::string& value) { m_Key.SetStringValue(name, value); }
    void Insert(const std::string& values) {
        SqliteShellQuery(m_strDatabase,
                         "INSERT INTO Requests (Sender, Body, Arrived, Seen) VALUES " + values);
    }
    std::vector<std::string> Seen() {
        return SqliteShellQuery(m_strDatabase, "SELECT Sender, Seen FROM Requests ORDER BY rowid");
    }

    TempHome m_Home;
    std::string m_strDatabase;
    CRegistryKey m_Key{HKEY_LOCAL_MACHINE};
};

TEST_F(DatabasePollerTest, UnreadRowsBecomeMessagesInTurnAndAreMarkedReadOnceStored) {
    Insert(
        "('111', 'first', '2026-01-01 10:00:00', 0), ('222', 'old', '2026-01-01 10:00:00', 1), "
        "('  333 ', 'it''s third', '2026-01-01 10:00:00.250', 0)");
    CDatabaseMessagePoller poller(nullptr);
    EXPECT_EQ(DrainDatabaseReceiver(poller), (std::vector<std::string>{"111|first", "333|it's third"}));
    EXPECT_EQ(Seen(), (std::vector<std::string>{"111|1", "222|1", "  333 |1"}));
}

// A row without a key is marked by its own values: values longer than what is handed out must still
// mark it, or it would come again at every fetch.
TEST_F(DatabasePollerTest, ARowWithValuesLongerThanWhatIsHandedOutIsMarkedReadOnce) {
    const std::string text(CDatabaseMessagePoller::kMaxTextBytes + 100, 'x');
    const std::string number = "4711" + std::string(CDatabaseMessagePoller::kMaxNumberBytes, '0');
    Insert("('" + number + "', '" + text +
           "', '2026-01-01 10:00:00', 0), ('222', 'next', '2026-01-01 10:00:00', 0)");
    CDatabaseMessagePoller poller(nullptr);
    EXPECT_EQ(DrainDatabaseReceiver(poller),
              (std::vector<std::string>{number.substr(0, CDatabaseMessagePoller::kMaxNumberBytes) + "|" +
                                            text.substr(0, CDatabaseMessagePoller::kMaxTextBytes),
                                        "222|next"}));
    EXPECT_EQ(Seen(), (std::vector<std::string>{number + "|1", "222|1"}));
}

TEST_F(DatabasePollerTest, AMessageNotStoredStaysUnreadAndComesAgain) {
    Insert("('111', 'first', '2026-01-01 10:00:00', 0)");
    CDatabaseMessagePoller poller(nullptr);
    std::string mobile, text, reserved;
    ASSERT_TRUE(poller.FetchMessage(mobile, text, reserved, 0));
    poller.ConfirmMessage(false);
    EXPECT_EQ(Seen(), std::vector<std::string>{"111|0"});
    EXPECT_EQ(DrainDatabaseReceiver(poller), std::vector<std::string>{"111|first"});
    EXPECT_EQ(Seen(), std::vector<std::string>{"111|1"});
}

TEST_F(DatabasePollerTest, RowsWithTheSameNumberTextAndTimeEachBecomeAMessage) {
    Insert(
        "('111', 'same', '2026-01-01 10:00:00', 0), ('111', 'same', '2026-01-01 10:00:00', 0), "
        "('222', 'other', '2026-01-01 10:00:00', 0)");
    CDatabaseMessagePoller poller(nullptr);
    EXPECT_EQ(DrainDatabaseReceiver(poller), (std::vector<std::string>{"111|same", "111|same", "222|other"}));
    EXPECT_EQ(Seen(), (std::vector<std::string>{"111|1", "111|1", "222|1"}));
}

// A subscriber asking ten times before a poll: each row is marked read only once its own request is
// stored, so a crash (the receiver gone without a word) after the first request leaves the other nine
// unread, and a crash between a fetch and its store leaves that row unread too.
TEST_F(DatabasePollerTest, ACrashLeavesEveryRowNotYetStoredUnread) {
    std::string rows;
    for (int row = 0; row < 10; ++row) {
        rows += std::string(row == 0 ? "" : ", ") + "('5550100', 'BAL', '2026-01-01 10:00:00', 0)";
    }
    Insert(rows);
    const auto unread = [this] {
        return SqliteShellQuery(m_strDatabase, "SELECT count(*) FROM Requests WHERE Seen = 0");
    };
    std::string mobile, text, reserved;
    {
        CDatabaseMessagePoller poller(nullptr);
        ASSERT_TRUE(poller.FetchMessage(mobile, text, reserved, 0));
        poller.ConfirmMessage(true);
        EXPECT_FALSE(poller.FetchHeldMessage(mobile, text));
    }
    EXPECT_EQ(unread(), std::vector<std::string>{"9"});
    {
        CDatabaseMessagePoller poller(nullptr);
        ASSERT_TRUE(poller.FetchMessage(mobile, text, reserved, 0));
    }
    EXPECT_EQ(unread(), std::vector<std::string>{"9"});
    CDatabaseMessagePoller poller(nullptr);
    EXPECT_EQ(DrainDatabaseReceiver(poller), std::vector<std::string>(9, "5550100|BAL"));
    EXPECT_EQ(unread(), std::vector<std::string>{"0"});
}

// A row the database will not mark read (its mark fails, or is ignored) is passed over by its place
// in the table, not by its values: a later row holding the same values still comes.
TEST_F(DatabasePollerTest, ARowThatCannotBeMarkedHidesNoLaterIdenticalRow) {
    const struct {
        const char* name;
        const char* trigger;
    } cases[] = {
        {"mark fails", "SELECT RAISE(ABORT, 'not now')"},
        {"mark ignored", "SELECT RAISE(IGNORE)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SqliteShellQuery(m_strDatabase,
                         "DELETE FROM Requests; DROP TRIGGER IF EXISTS refuse; "
                         "CREATE TRIGGER refuse BEFORE UPDATE ON Requests WHEN OLD.Arrived = "
                         "'2026-01-01 10:00:00' BEGIN " +
                             std::string(c.trigger) + "; END");
        Insert("('111', 'BAL', '2026-01-01 10:00:00', 0), ('111', 'BAL', '2026-01-01 10:00:01', 0)");
        CDatabaseMessagePoller poller(nullptr);
        EXPECT_EQ(DrainDatabaseReceiver(poller), (std::vector<std::string>{"111|BAL", "111|BAL"}));
        EXPECT_EQ(Seen(), (std::vector<std::string>{"111|0", "111|1"}));
    }
}

TEST_F(DatabasePollerTest, AnEmptyTableGivesNothing) {
    CDatabaseMessagePoller poller(nullptr);
    EXPECT_TRUE(DrainDatabaseReceiver(poller).empty());
}

TEST_F(DatabasePollerTest, NamesThatAreNotPlainIdentifiersAreRefusedAndNothingIsRun) {
    Insert("('111', 'first', '2026-01-01 10:00:00', 0)");
    const std::pair<const char*, const char*> cases[] = {
        {"DbTable", "Requests; DROP TABLE Requests"},
        {"DbStatus", "Seen = 0 OR 1"},
        {"DbMobile", "Sender--"},
        {"DbDate", ""},
    };
    for (const auto& [setting, name] : cases) {
        SCOPED_TRACE(setting);
        const std::string good = m_Key.QueryStringValue(setting);
        Set(setting, name);
        CDatabaseMessagePoller poller(nullptr);
        EXPECT_TRUE(DrainDatabaseReceiver(poller).empty());
        Set(setting, good);
    }
    EXPECT_EQ(Seen(), std::vector<std::string>{"111|0"});
}

TEST_F(DatabasePollerTest, AnUnreachableDatabaseGivesNothing) {
    Set("DBDriver", "/nonexistent/driver.so");
    CDatabaseMessagePoller poller(nullptr);
    EXPECT_TRUE(DrainDatabaseReceiver(poller).empty());
}

// The driver would wait 100 s on the locked file; the server's stop ends the wait within a slice.
// A stored message whose row could not be marked comes again after the next start (a new receiver);
// the receiver that stored it marks it before its next fetch instead.
TEST_F(DatabasePollerTest, TheStopEndsAFetchAndAMarkWaitingOnALockedDatabase) {
    Insert("('111', 'first', '2026-01-01 10:00:00', 0)");
    CDatabaseMessagePoller poller(nullptr);
    std::string mobile, text, reserved;
    struct Step {
        const char* name;
        bool fetch;
    };
    for (const Step& step : {Step{"fetch", true}, Step{"mark", false}}) {
        SCOPED_TRACE(step.name);
        g_bPolling.store(true);
        if (!step.fetch) {
            ASSERT_TRUE(poller.FetchMessage(mobile, text, reserved, 0));
        }
        // Another session holds the request database in an exclusive transaction.
        std::optional<HeldSqliteFile> held(std::in_place, m_strDatabase);
        ASSERT_TRUE(held->Held());
        std::thread stopper([] {
            // Lets the statement begin its wait first; a stop set earlier ends it all the same.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            g_bPolling.store(false);
        });
        const auto started = std::chrono::steady_clock::now();
        if (step.fetch) {
            EXPECT_FALSE(poller.FetchMessage(mobile, text, reserved, 0));
        } else {
            poller.ConfirmMessage(true);
        }
        const auto waited = std::chrono::steady_clock::now() - started;
        stopper.join();
        EXPECT_LT(waited, std::chrono::seconds(20));
        held.reset();
        EXPECT_EQ(Seen(), (std::vector<std::string>{"111|0"}));
    }
    g_bPolling.store(true);
    {
        CDatabaseMessagePoller after_the_next_start(nullptr);
        EXPECT_EQ(DrainDatabaseReceiver(after_the_next_start), (std::vector<std::string>{"111|first"}));
        EXPECT_EQ(Seen(), (std::vector<std::string>{"111|1"}));
    }
    SqliteShellQuery(m_strDatabase, "UPDATE Requests SET Seen = 0");
    EXPECT_TRUE(DrainDatabaseReceiver(poller).empty());
    EXPECT_EQ(Seen(), (std::vector<std::string>{"111|1"}));
}

}  // namespace

// Another program (here the sqlite3 shell) writes its text as UTF-8; the request gets the system's
// single-byte characters, "?" for one the code page lacks. Bytes this system wrote stay as they are.
TEST_F(DatabasePollerTest, Utf8RowsFromAnotherProgramAreHandedOutAsSingleByteText) {
    Insert(
        "('+44 13', 'Caf\xC3\xA9 \xE2\x82\xAC"
        "5', '2026-01-01 10:00:00', 0), "
        "('+44 14', '\xD0\x9F\xD1\x80\xD0\xB8 ok', '2026-01-01 10:00:01', 0), "
        "('+44 15', 'plain', '2026-01-01 10:00:02', 0)");
    CDatabaseMessagePoller poller(nullptr);
    EXPECT_EQ(DrainDatabaseReceiver(poller), (std::vector<std::string>{"+44 13|Caf\xE9 \x80"
                                                                       "5",
                                                                       "+44 14|??? ok", "+44 15|plain"}));
    EXPECT_EQ(Seen(), (std::vector<std::string>{"+44 13|1", "+44 14|1", "+44 15|1"}));
}

// Rows another program wrote (the sqlite3 shell here) come as written, each once, however their
// values are stored: the mark compares the stored bytes, not the text handed out.
TEST_F(DatabasePollerTest, EachRowComesOnceWithItsTextHoweverItIsStored) {
    const struct {
        const char* name;
        const char* encoding;  // of the database file
        std::string values;    // number and text, as SQL
        std::string handed_out;
    } cases[] = {
        {"UTF-8 outside the code page", "UTF-8", "'4711', '\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82'",
         "4711|??????"},
        // ß followed by … is a well-formed UTF-8 pair; the text as a whole is not UTF-8.
        {"Windows-1252 bytes", "UTF-8", "'4711', 'Viele Gr\xFC\xDF\x85'", "4711|Viele Gr\xFC\xDF\x85"},
        {"Windows-1252 upper case before quotes", "UTF-8", "'4711', '\x84\xC4\x93 \xC9\xB0'",
         "4711|\x84\xC4\x93 \xC9\xB0"},
        {"blobs", "UTF-8", "X'34373131', X'4361660A'", "4711|Caf\n"},
        {"a number stored as an integer", "UTF-8", "4711, 'ok'", "4711|ok"},
        {"NULL text", "UTF-8", "'4711', NULL", "4711|"},
        {"a zero byte in the number", "UTF-8", "'47' || char(0) || '11', 'zero'",
         std::string("47\0"
                     "11|zero",
                     10)},
        {"UTF-16 database", "UTF-16le", "'+4711', 'Gr\xC3\xBC\xC3\x9F \xD0\x9F'", "+4711|Gr\xFC\xDF ?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(m_strDatabase.c_str());
        ASSERT_TRUE(SqliteShellQuery(m_strDatabase, std::string("PRAGMA encoding = '") + c.encoding + "'; " +
                                                        kKeylessRequestTable + "; SELECT 1")
                        .size() == 1);
        Insert("(" + c.values + ", '2026-01-01 10:00:00', 0), ('222', 'behind', '2026-01-01 10:00:01', 0)");
        CDatabaseMessagePoller poller(nullptr);
        EXPECT_EQ(DrainDatabaseReceiver(poller), (std::vector<std::string>{c.handed_out, "222|behind"}));
        EXPECT_EQ(SqliteShellQuery(m_strDatabase, "SELECT count(*) FROM Requests WHERE Seen = 1"),
                  std::vector<std::string>{"2"});
    }
}

// Numbers as people write them are taken as written; only a control byte, which would break the
// lines of whatever reads the request, is refused.
TEST_F(DatabasePollerTest, OnlyASenderHoldingAControlByteIsRefused) {
    CDatabaseMessagePoller poller(nullptr);
    const struct {
        std::string number;
        const char* refused;  // the reason, "" when taken
    } cases[] = {
        {"4711", ""},
        {"+4915112345678", ""},
        {"+1 555 0100", ""},
        {"555-0100", ""},
        {"(555) 0100", ""},
        {"555.0100", ""},
        {"++4711", ""},
        {"Vendor", ""},
        {"", ""},
        {std::string("47\0"
                     "11",
                     5),
         "holds a zero byte"},
        {"47\t11", "holds a control byte"},
        {"4711\n", "holds a control byte"},
        {"\x1B[2J", "holds a control byte"},
        {"47\x7F", "holds a control byte"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(poller.RefusedSenderReason(c.number), c.refused) << c.number;
    }
}

// A row the database will not mark read is handed out once all the same, and the rows behind it come:
// a mark that fails is made again before each fetch until it works; a row the database leaves
// unread without a failure is passed over.
TEST_F(DatabasePollerTest, ARowWhoseMarkFailsOrIsIgnoredIsHandedOutOnceAndTheRowsBehindItCome) {
    SqliteShellQuery(m_strDatabase,
                     "CREATE TRIGGER refuse BEFORE UPDATE ON Requests WHEN OLD.Body = 'refused' "
                     "BEGIN SELECT RAISE(ABORT, 'not now'); END; "
                     "CREATE TRIGGER ignore BEFORE UPDATE ON Requests WHEN OLD.Body = 'ignored' "
                     "BEGIN SELECT RAISE(IGNORE); END;");
    Insert(
        "('111', 'refused', '2026-01-01 10:00:00', 0), ('222', 'ignored', '2026-01-01 10:00:01', 0), "
        "('333', 'behind', '2026-01-01 10:00:02', 0)");
    CDatabaseMessagePoller poller(nullptr);
    EXPECT_EQ(DrainDatabaseReceiver(poller),
              (std::vector<std::string>{"111|refused", "222|ignored", "333|behind"}));
    EXPECT_TRUE(DrainDatabaseReceiver(poller).empty());
    EXPECT_EQ(Seen(), (std::vector<std::string>{"111|0", "222|0", "333|1"}));

    // Once the database takes the mark, the row kept aside is marked before the next fetch; a row
    // inserted with the same values then is a message of its own.
    SqliteShellQuery(m_strDatabase, "DROP TRIGGER refuse");
    Insert("('111', 'refused', '2026-01-01 10:00:03', 0)");
    EXPECT_EQ(DrainDatabaseReceiver(poller), std::vector<std::string>{"111|refused"});
    EXPECT_EQ(Seen(), (std::vector<std::string>{"111|1", "222|0", "333|1", "111|1"}));
}

// While the database refuses every mark, each row is still handed out once; once many stored rows
// wait for their mark, no further row is taken until the database marks them.
TEST_F(DatabasePollerTest, WhileManyStoredRowsWaitForTheirMarkNoFurtherRowIsTaken) {
    // Write-ahead logging spares each refused update a journal file of its own.
    SqliteShellQuery(
        m_strDatabase,
        "PRAGMA journal_mode = WAL; "
        "CREATE TRIGGER refuse BEFORE UPDATE ON Requests BEGIN SELECT RAISE(ABORT, 'read only'); END");
    std::string rows;
    for (std::size_t row = 0; row <= CDatabaseMessagePoller::kMaxUnmarkedRows; ++row) {
        rows += std::string(row == 0 ? "" : ", ") + "('" + std::to_string(1000 + row) +
                "', 'text', '2026-01-01', 0)";
    }
    Insert(rows);
    CDatabaseMessagePoller poller(nullptr);
    std::string mobile, text, reserved;
    std::vector<std::string> numbers;
    while (numbers.size() <= 2 * CDatabaseMessagePoller::kMaxUnmarkedRows &&
           poller.FetchMessage(mobile, text, reserved, 0)) {
        numbers.push_back(mobile);
        poller.ConfirmMessage(true);
    }
    ASSERT_EQ(numbers.size(), CDatabaseMessagePoller::kMaxUnmarkedRows);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(std::unique(numbers.begin(), numbers.end()), numbers.end());
    // A receiver that takes no row has failed, and says so (the poll thread tells it once), naming the
    // table and the driver's words on the mark.
    EXPECT_FALSE(poller.Connect());
    const std::string reason = poller.TakeFailureReason();
    EXPECT_NE(reason.find("table Requests has 100 rows"), std::string::npos) << reason;
    EXPECT_NE(reason.find("read only"), std::string::npos) << reason;

    SqliteShellQuery(m_strDatabase, "DROP TRIGGER refuse");
    EXPECT_TRUE(poller.Connect());
    EXPECT_EQ(DrainDatabaseReceiver(poller).size(), 1u);
    EXPECT_EQ(SqliteShellQuery(m_strDatabase, "SELECT count(*) FROM Requests WHERE Seen = 0"),
              std::vector<std::string>{"0"});
}

// A mark that fails for a reason that passes (here another session holds the database for writing
// past the busy wait): no further row is taken while it fails, so a stop meanwhile repeats only the
// row held; Connect fails naming the table and the driver's words; once the database is free the row
// held is marked and the next comes, each once.
TEST_F(DatabasePollerTest, WhileAMarkFailsForAReasonThatPassesNoFurtherRowIsTaken) {
    ScopedTimingScale scale{0.001};  // the busy wait takes its shortest
    Insert("('111', 'first', '2026-01-01 10:00:00', 0), ('222', 'second', '2026-01-01 10:00:01', 0)");
    CDatabaseMessagePoller poller(nullptr);
    std::string mobile, text, reserved;
    ASSERT_TRUE(poller.FetchMessage(mobile, text, reserved, 0));
    EXPECT_EQ(mobile, "111");
    {
        HeldSqliteFile writing(m_strDatabase, HeldSqliteFile::Hold::kWrites);
        ASSERT_TRUE(writing.Held());
        poller.ConfirmMessage(true);
        EXPECT_FALSE(poller.FetchMessage(mobile, text, reserved, 0));
        EXPECT_FALSE(poller.Connect());
        const std::string reason = poller.TakeFailureReason();
        EXPECT_EQ(reason.rfind("table Requests could not be marked read: ", 0), 0u) << reason;
        EXPECT_NE(reason.find("locked"), std::string::npos) << reason;
    }
    EXPECT_EQ(Seen(), (std::vector<std::string>{"111|0", "222|0"}));
    EXPECT_TRUE(poller.Connect()) << poller.TakeFailureReason();
    EXPECT_EQ(Seen(), (std::vector<std::string>{"111|1", "222|0"}));
    EXPECT_EQ(DrainDatabaseReceiver(poller), std::vector<std::string>{"222|second"});
    EXPECT_EQ(Seen(), (std::vector<std::string>{"111|1", "222|1"}));
}

// Rows the database will not mark (a trigger ignores their mark) are each handed out once and passed
// over, however many: they do not count against the rows whose mark failed, and the rows after them
// come.
TEST_F(DatabasePollerTest, ManyRowsTheDatabaseWillNotMarkHoldBackNoRowAfterThem) {
    SqliteShellQuery(m_strDatabase,
                     "PRAGMA journal_mode = WAL; "
                     "CREATE TRIGGER keep BEFORE UPDATE ON Requests WHEN OLD.Body = 'KEEP' "
                     "BEGIN SELECT RAISE(IGNORE); END");
    const std::size_t kept = CDatabaseMessagePoller::kMaxUnmarkedRows + 5;
    std::string rows;
    for (std::size_t row = 0; row < kept + 20; ++row) {
        rows += std::string(row == 0 ? "" : ", ") + "('" + std::to_string(1000 + row) + "', '" +
                (row < kept ? "KEEP" : "ordinary") + "', '2026-01-01', 0)";
    }
    Insert(rows);
    CDatabaseMessagePoller poller(nullptr);
    std::string mobile, text, reserved;
    std::vector<std::string> numbers;
    while (numbers.size() <= 2 * (kept + 20) && poller.FetchMessage(mobile, text, reserved, 0)) {
        numbers.push_back(mobile);
        poller.ConfirmMessage(true);
    }
    EXPECT_EQ(numbers.size(), kept + 20);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(std::unique(numbers.begin(), numbers.end()), numbers.end());
    EXPECT_TRUE(poller.Connect()) << poller.TakeFailureReason();
    EXPECT_EQ(
        SqliteShellQuery(m_strDatabase, "SELECT Body, Seen, count(*) FROM Requests GROUP BY Body, Seen"),
        (std::vector<std::string>{"KEEP|0|" + std::to_string(kept), "ordinary|1|20"}));
}

// More rows alike than are counted at the fetch, read through a view without a key (written through
// a trigger): the mark waits until the rows beyond the count are handed out and stored too, so at no
// moment is a row marked read whose message is not stored.
TEST_F(DatabasePollerTest, RowsAlikeBeyondTheCountAreStoredBeforeTheirMark) {
    SqliteShellQuery(
        m_strDatabase,
        "CREATE VIEW Incoming AS SELECT rowid AS Place, Sender, Body, Arrived, Seen FROM Requests; "
        "CREATE TRIGGER write_incoming INSTEAD OF UPDATE ON Incoming BEGIN "
        "UPDATE Requests SET Seen = NEW.Seen WHERE rowid = OLD.Place; END; "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1005) "
        "INSERT INTO Requests (Sender, Body, Arrived, Seen) "
        "SELECT '5550100', 'BAL', '2026-01-01 10:00:00', 0 FROM n");
    Set("DbTable", "Incoming");
    const auto marked = [this] {
        return SqliteShellQuery(m_strDatabase, "SELECT count(*) FROM Requests WHERE Seen = 1");
    };
    CDatabaseMessagePoller poller(nullptr);
    std::string mobile, text, reserved;
    std::size_t stored = 0;
    while (stored < 2000 && poller.FetchMessage(mobile, text, reserved, 0)) {
        poller.ConfirmMessage(true);
        if (++stored == 1000) {
            EXPECT_EQ(marked(), std::vector<std::string>{"0"});  // five rows alike are not stored yet
        }
    }
    EXPECT_EQ(stored, 1005u);
    EXPECT_EQ(marked(), std::vector<std::string>{"1005"});
}

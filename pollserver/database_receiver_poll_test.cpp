// The poll server with the real database receiver, on a table that another program writes (the
// sqlite3 shell, psql): every row becomes one request file, or one refused-sender notice, and is
// marked read; the rows behind an odd one come too, and so do the rows of a view without a key, and a
// row another program changes before its mark comes again rather than never. A database that
// cannot be opened, or a table that cannot be read or marked, is said once, and so is its return.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/archive.h"
#include "common/db/db_connection.h"
#include "common/main_window_port.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "pollserver/message_poller_factory.h"
#include "pollserver/poll_server.h"
#include "pollserver/pollers/database_message_poller.h"
#include "pollserver/polling_flag.h"
#include "pollserver/test_support/database_receiver_drain.h"
#include "pollserver/test_support/database_receiver_settings.h"
#include "testing/support/free_port.h"
#include "testing/support/held_sqlite_file.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kRequestTable =
    "CREATE TABLE Requests (Sender TEXT, Body TEXT, Arrived TIMESTAMP NOT NULL, "
    "Seen INTEGER NOT NULL DEFAULT 0)";

// A SQLite view over the table, written through a trigger (the driver counts no row it changes).
constexpr const char* kSqliteViewWithoutKey =
    "CREATE VIEW v_requests AS SELECT rowid AS Place, Sender, Body, Arrived, Seen FROM Requests; "
    "CREATE TRIGGER write_requests INSTEAD OF UPDATE ON v_requests BEGIN "
    "UPDATE Requests SET Seen = NEW.Seen WHERE rowid = OLD.Place; END";

// The same table under another name.
std::string RequestTableNamed(const std::string& name) {
    return "CREATE TABLE " + name +
           std::string(kRequestTable).substr(std::string("CREATE TABLE Requests").size());
}

std::string Request(const std::string& number, const std::string& text) {
    ArchiveWriter archive;
    archive.WriteString(number);
    archive.Close();
    return archive.Bytes() + text;
}

class DatabaseReceiverPollTest : public ::testing::TestWithParam<DbDialect> {
protected:
    void SetUp() override {
        fs::create_directories(Folder());
        AppSettings().m_strRequestSpoolDir = Folder();
        RegistryStore::CreateKey(RegistryLayout::kRoot);
        ASSERT_TRUE(m_Key.OpenKey(RegistryLayout::kRoot));
        ConfigureDatabaseReceiver(m_Key);
        if (GetParam() == DbDialect::kSqlite) {
            m_strSqliteFile = m_Home.Path() + "/requests.db";
            ASSERT_EQ(CreateSqliteFile(m_strSqliteFile, kRequestTable), "");
            m_Key.SetStringValue("DBDriver", SqliteOdbcDriver());
            m_Key.SetStringValue("DBDatabase", m_strSqliteFile);
            m_Key.SetStringValue("DbTable", "Requests");
            return;
        }
        if (!m_Database.SkipReason().empty()) {
            GTEST_SKIP() << m_Database.SkipReason();
        }
        {
            DbConnection connection;
            ASSERT_TRUE(m_Database.Open(connection)) << m_Database.Error();
        }
        Shell(kRequestTable);
        m_Key.SetStringValue("DBDriver", m_Database.Attribute("DRIVER"));
        m_Key.SetStringValue("DBServer", m_Database.Attribute("SERVER") + ":" + m_Database.Attribute("PORT"));
        m_Key.SetStringValue("DBDatabase", m_Database.Attribute("DATABASE"));
        m_Key.SetStringValue("DBUid", m_Database.Attribute("UID"));
        m_Key.SetProtectedValue("DbPwd", m_Database.Attribute("PWD"));
        m_Key.SetStringValue("DbTable", m_Database.Schema() + ".Requests");
    }
    void TearDown() override {
        if (g_bPolling.load()) {
            m_Server.Stop();
        }
        AppSettings().m_strRequestSpoolDir.clear();
    }

    std::string Folder() const { return m_Home.Path() + "/spool/request"; }
    bool IsSqlite() const { return GetParam() == DbDialect::kSqlite; }
    // Runs `sql` with the engine's own shell, as the other program; its text is UTF-8 unless it says
    // otherwise with bytes of its own.
    std::vector<std::string> Shell(const std::string& sql) {
        return IsSqlite() ? SqliteShellQuery(m_strSqliteFile, sql)
                          : m_Database.ShellQuery("SET client_encoding TO 'UTF8'; " + sql);
    }
    void Insert(const std::string& number, const std::string& text, int second) {
        Shell("INSERT INTO Requests (Sender, Body, Arrived) VALUES (" + number + ", " + text +
              ", '2026-01-01 10:00:" + (second < 10 ? "0" : "") + std::to_string(second) + "')");
    }
    std::vector<std::string> RequestFiles() const {
        std::vector<std::string> contents;
        for (const auto& entry : fs::directory_iterator(Folder())) {
            contents.push_back(TempHome::Read(entry.path().string()));
        }
        std::sort(contents.begin(), contents.end());
        return contents;
    }
    // DbTable names `table` (in the test's own schema on PostgreSQL).
    void UseTable(const std::string& table) {
        m_Key.SetStringValue("DbTable", IsSqlite() ? table : m_Database.Schema() + "." + table);
    }
    // The receiver reads a view without a key, whose rows have no place to be marked by either: on
    // SQLite one written through a trigger. Rows are still inserted into Requests.
    void ReadTableWithoutRowPlace() {
        Shell(IsSqlite() ? kSqliteViewWithoutKey : "CREATE VIEW v_requests AS SELECT * FROM Requests");
        UseTable("v_requests");
    }
    std::vector<std::string> Unread() { return Shell("SELECT count(*) FROM Requests WHERE Seen = 0"); }
    std::vector<std::string> NoticesStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : m_Recorder.NoticeLines()) {
            if (line.rfind(prefix, 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }

    TempHome m_Home;
    TestDatabase m_Database{DbDialect::kPostgreSql};
    std::string m_strSqliteFile;
    CRegistryKey m_Key{HKEY_LOCAL_MACHINE};
    ScopedTimingScale m_Scale{0.001};  // 5 s pauses become 5 ms
    RecordingMainWindowSink m_Recorder;
    ScopedMainWindowSink m_Sink{m_Recorder};
    CPollServer m_Server{
        [](const std::string&, std::string& why_none) { return CreateMessagePoller("DATABASE", why_none); }};
};

TEST_P(DatabaseReceiverPollTest, EveryRowBecomesOneRequestOrOneRefusalAndTheRowsBehindItCome) {
    // Привет: no character of it is in the code page.
    Insert("'+4915112345678'", "'\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82'", 0);
    Insert("'+1 555 0100'", "'blanks'", 1);
    Insert("'555-0100'", "'a dash'", 2);
    Insert("'(555) 0100.1'", "'brackets and a dot'", 3);
    Insert(IsSqlite() ? "'47' || char(9) || '11'" : "'47' || chr(9) || '11'", "'a tab'", 4);
    std::size_t refused = 1;
    if (IsSqlite()) {
        // A zero byte, which the driver's text would end at, and Windows-1252 bytes ("Viele Grüß…",
        // whose ß… is a well-formed UTF-8 pair by chance).
        Insert("'47' || char(0) || '11'", "'zero byte'", 5);
        ++refused;
        Insert("'4711'", "'Viele Gr\xFC\xDF\x85'", 6);
    } else {
        Insert("'4711'", "'Viele Gr\xC3\xBC\xC3\x9F\xE2\x80\xA6'", 6);
    }
    Insert("' 0815 '", "'behind'", 7);

    ASSERT_TRUE(m_Server.Start().IsValid());
    // The start, six requests and the refusals.
    ASSERT_TRUE(m_Recorder.AwaitCount(1 + 6 + refused, 30s))
        << ::testing::PrintToString(m_Recorder.NoticeLines());
    // One row more, after every other row was taken: once it is stored, no row of the first ones
    // can still be unread.
    Insert("'999'", "'last'", 8);
    ASSERT_TRUE(m_Recorder.AwaitCount(1 + 7 + refused, 30s))
        << ::testing::PrintToString(m_Recorder.NoticeLines());
    m_Server.Stop();

    std::vector<std::string> expected = {Request("+4915112345678", "??????"),
                                         Request("+1 555 0100", "blanks"),
                                         Request("555-0100", "a dash"),
                                         Request("(555) 0100.1", "brackets and a dot"),
                                         Request("4711", "Viele Gr\xFC\xDF\x85"),
                                         Request("0815", "behind"),
                                         Request("999", "last")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(RequestFiles(), expected);
    EXPECT_EQ(NoticesStartingWith("27|From ").size(), 7u);
    const std::vector<std::string> refusals = NoticesStartingWith("27|Request skipped: the sender number ");
    ASSERT_EQ(refusals.size(), refused) << ::testing::PrintToString(m_Recorder.NoticeLines());
    EXPECT_NE(std::find(refusals.begin(), refusals.end(),
                        "27|Request skipped: the sender number holds a control byte: 47\\x0911|5"),
              refusals.end());
    if (IsSqlite()) {
        EXPECT_NE(std::find(refusals.begin(), refusals.end(),
                            "27|Request skipped: the sender number holds a zero byte: 47\\x0011|5"),
                  refusals.end());
    }
    EXPECT_EQ(Shell("SELECT count(*) FROM Requests WHERE Seen <> 1"), std::vector<std::string>{"0"});
}

// Ten rows alike (a subscriber asking ten times before a poll): each is marked read only once its own
// request is stored, so a receiver gone without a word (a crash) after the first leaves nine unread,
// and the next start takes each of them.
TEST_P(DatabaseReceiverPollTest, IdenticalRowsAreMarkedOneByOneAsEachRequestIsStored) {
    for (int row = 0; row < 10; ++row) {
        Insert("'5550100'", "'BAL'", 0);
    }
    g_bPolling.store(true);
    std::string mobile, text, reserved;
    {
        CDatabaseMessagePoller poller(nullptr);
        EXPECT_TRUE(poller.FetchMessage(mobile, text, reserved, 0));
        poller.ConfirmMessage(true);
    }
    EXPECT_EQ(Shell("SELECT count(*) FROM Requests WHERE Seen = 0"), std::vector<std::string>{"9"});
    std::size_t taken = 0;
    {
        CDatabaseMessagePoller poller(nullptr);
        while (taken < 20 && poller.FetchMessage(mobile, text, reserved, 0)) {
            EXPECT_EQ(mobile + "|" + text, "5550100|BAL");
            poller.ConfirmMessage(true);
            ++taken;
        }
    }
    g_bPolling.store(false);
    EXPECT_EQ(taken, 9u);
    EXPECT_EQ(Shell("SELECT count(*) FROM Requests WHERE Seen = 0"), std::vector<std::string>{"0"});
}

// A database that cannot be opened: one event naming what was tried and the driver's words, however
// many cycles fail; one more when it opens again (here: the SQLite file's folder appears).
TEST_P(DatabaseReceiverPollTest, AnUnreachableDatabaseIsSaidOnceAndSoIsItsReturn) {
    std::string endpoint;
    std::string later;
    if (IsSqlite()) {
        later = m_Home.Path() + "/later";
        m_Key.SetStringValue("DBDatabase", later + "/requests.db");
        endpoint = "database " + later + "/requests.db";
    } else {
        const std::string server = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
        m_Key.SetStringValue("DBServer", server);
        endpoint = "server " + server + ", database " + m_Database.Attribute("DATABASE");
    }
    const auto reach_notices = [this] {
        std::vector<std::string> found = NoticesStartingWith("19|");
        const std::vector<std::string> logons = NoticesStartingWith("20|");
        found.insert(found.end(), logons.begin(), logons.end());
        return found;
    };
    ASSERT_TRUE(m_Server.Start().IsValid());
    ASSERT_TRUE(m_Recorder.AwaitCount(2, 30s)) << ::testing::PrintToString(m_Recorder.NoticeLines());
    // Many further cycles (5 ms each) fail as well.
    std::this_thread::sleep_for(200ms);
    std::vector<std::string> notices = reach_notices();
    ASSERT_EQ(notices.size(), 1u) << ::testing::PrintToString(m_Recorder.NoticeLines());
    const std::string head = "19|Receiver DATABASE could not connect to " + endpoint + " (";
    const std::string tail = "); trying again every 5 seconds|5";
    EXPECT_EQ(notices[0].substr(0, head.size()), head) << notices[0];
    ASSERT_GT(notices[0].size(), head.size() + tail.size()) << notices[0];
    EXPECT_EQ(notices[0].substr(notices[0].size() - tail.size()), tail) << notices[0];
    // The driver's own words, not merely that it failed.
    EXPECT_NE(notices[0].find(IsSqlite() ? "[SQLite]" : "onnect"), std::string::npos) << notices[0];

    if (IsSqlite()) {
        // Made aside and moved in whole: a cycle must never meet a file still being made.
        const std::string staged = m_Home.Path() + "/staged";
        fs::create_directories(staged);
        // Its row too: a write beside the receiver's connect may keep that connect out for a moment.
        m_strSqliteFile = staged + "/requests.db";
        ASSERT_EQ(CreateSqliteFile(m_strSqliteFile, kRequestTable), "");
        Insert("'4711'", "'back'", 0);
        fs::rename(staged, later);
        m_strSqliteFile = later + "/requests.db";
        ASSERT_TRUE(m_Recorder.AwaitCount(4, 30s)) << ::testing::PrintToString(m_Recorder.NoticeLines());
        std::this_thread::sleep_for(200ms);
        m_Server.Stop();
        EXPECT_EQ(reach_notices(),
                  (std::vector<std::string>{
                      notices[0], "19|Receiver DATABASE works again: connected to " + endpoint + "|4"}));
        EXPECT_EQ(RequestFiles(), std::vector<std::string>{Request("4711", "back")});
    }
}

// A table or view that gives no place for its rows is read and marked by the rows' values; rows alike
// each become one request.
TEST_P(DatabaseReceiverPollTest, ATableOrViewWithoutRowPlacesIsReadAndMarkedByTheRowsValues) {
    ReadTableWithoutRowPlace();
    Insert("'5550100'", "'BAL'", 0);
    Insert("'5550100'", "'BAL'", 1);
    Insert("'4711'", "'other'", 2);
    ASSERT_TRUE(m_Server.Start().IsValid());
    ASSERT_TRUE(m_Recorder.AwaitCount(1 + 3, 30s)) << ::testing::PrintToString(m_Recorder.NoticeLines());
    // One row more once the others were taken: once it is stored, none of them can come again.
    Insert("'999'", "'last'", 3);
    ASSERT_TRUE(m_Recorder.AwaitCount(1 + 4, 30s)) << ::testing::PrintToString(m_Recorder.NoticeLines());
    m_Server.Stop();
    std::vector<std::string> expected = {Request("5550100", "BAL"), Request("5550100", "BAL"),
                                         Request("4711", "other"), Request("999", "last")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(RequestFiles(), expected);
    EXPECT_EQ(Unread(), std::vector<std::string>{"0"});
    EXPECT_TRUE(NoticesStartingWith("19|").empty()) << ::testing::PrintToString(m_Recorder.NoticeLines());
}

// Rows alike that are marked by their values are marked only once every one of them is stored: a
// receiver gone without a word (a crash) after the first leaves all of them unread, and the next
// start takes each.
TEST_P(DatabaseReceiverPollTest, RowsMarkedByTheirValuesAreNotLostToACrash) {
    ReadTableWithoutRowPlace();
    for (int row = 0; row < 3; ++row) {
        Insert("'5550100'", "'BAL'", row);
    }
    g_bPolling.store(true);
    {
        CDatabaseMessagePoller poller(nullptr);
        std::string mobile, text, reserved;
        ASSERT_TRUE(poller.FetchMessage(mobile, text, reserved, 0));
        poller.ConfirmMessage(true);
    }
    EXPECT_EQ(Unread(), std::vector<std::string>{"3"});
    {
        CDatabaseMessagePoller poller(nullptr);
        EXPECT_EQ(DrainDatabaseReceiver(poller), std::vector<std::string>(3, "5550100|BAL"));
    }
    g_bPolling.store(false);
    EXPECT_EQ(Unread(), std::vector<std::string>{"0"});
}

// A table the receiver cannot read, or whose rows it cannot mark read, is the receiver's failure: one
// event naming the table and the driver's words however many cycles fail, no row taken, and one more
// event once it works again.
TEST_P(DatabaseReceiverPollTest, ATableThatCannotBeReadOrMarkedIsSaidOnceAndSoIsItsReturn) {
    const struct {
        const char* name;
        const char* table;
        std::string broken;  // SQL making the table unusable; "" when it is missing
        std::string words;   // of the driver's message
        std::string mended;  // SQL making it usable
    } cases[] = {
        {"missing table", "Later", "", IsSqlite() ? "no such table" : "does not exist",
         RequestTableNamed("Later")},
        {"view that cannot be marked", "Joined",
         IsSqlite() ? "CREATE VIEW Joined AS SELECT * FROM Requests"
                    : "CREATE VIEW Joined AS SELECT DISTINCT * FROM Requests",
         // In one transaction: between the two statements the receiver would see no table at all,
         // a reason of its own.
         "view", "BEGIN; DROP VIEW Joined; " + RequestTableNamed("Joined") + "; COMMIT;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_Recorder.Take();
        UseTable(c.table);
        if (!c.broken.empty()) {
            Shell(c.broken);
        }
        Insert("'4711'", "'waiting'", 0);
        ASSERT_TRUE(m_Server.Start().IsValid());
        ASSERT_TRUE(m_Recorder.AwaitCount(2, 30s)) << ::testing::PrintToString(m_Recorder.NoticeLines());
        // Many further cycles (5 ms each) fail as well.
        std::this_thread::sleep_for(200ms);
        std::vector<std::string> failures = NoticesStartingWith("19|");
        ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(m_Recorder.NoticeLines());
        EXPECT_EQ(failures[0].rfind("19|Receiver DATABASE could not connect to ", 0), 0u) << failures[0];
        EXPECT_NE(
            failures[0].find(std::string("table ") + (IsSqlite() ? "" : m_Database.Schema() + ".") + c.table),
            std::string::npos)
            << failures[0];
        EXPECT_NE(failures[0].find(c.words), std::string::npos) << failures[0];
        EXPECT_TRUE(NoticesStartingWith("27|").empty()) << ::testing::PrintToString(m_Recorder.NoticeLines());

        Shell(c.mended);
        Shell(std::string("INSERT INTO ") + c.table +
              " (Sender, Body, Arrived) VALUES ('0815', 'back', "
              "'2026-01-01 10:00:00')");
        ASSERT_TRUE(m_Recorder.AwaitCount(4, 30s)) << ::testing::PrintToString(m_Recorder.NoticeLines());
        std::this_thread::sleep_for(200ms);
        m_Server.Stop();
        failures = NoticesStartingWith("19|");
        ASSERT_EQ(failures.size(), 2u) << ::testing::PrintToString(m_Recorder.NoticeLines());
        EXPECT_EQ(failures[1].rfind("19|Receiver DATABASE works again: connected to ", 0), 0u) << failures[1];
        EXPECT_EQ(NoticesStartingWith("27|From ").size(), 1u);
        for (const auto& entry : fs::directory_iterator(Folder())) {
            EXPECT_EQ(TempHome::Read(entry.path().string()), Request("0815", "back"));
            fs::remove(entry.path());
        }
    }
}

// Another program changes an unread row of a table without a key (here its time, and on SQLite its
// rowid) between the fetch and the mark, so the row is no longer in the place it was read from: it is
// taken as gone, no row alike is marked in its stead, and it comes again (twice rather than never).
TEST_P(DatabaseReceiverPollTest, ARowAnotherProgramChangesBeforeItsMarkComesAgainRatherThanNever) {
    Insert("'111'", "'BAL'", 0);
    Insert("'111'", "'BAL'", 1);
    Insert("'222'", "'other'", 2);
    g_bPolling.store(true);
    CDatabaseMessagePoller poller(nullptr);
    std::string mobile, text, reserved;
    ASSERT_TRUE(poller.FetchMessage(mobile, text, reserved, 0));
    EXPECT_EQ(mobile + "|" + text, "111|BAL");
    const std::string place = IsSqlite() ? "rowid" : "ctid";
    const std::vector<std::string> before = Shell("SELECT " + place + " FROM Requests ORDER BY Arrived");
    Shell(std::string("UPDATE Requests SET Arrived = '2026-01-02 10:00:00'") +
          (IsSqlite() ? ", rowid = rowid + 100" : "") + " WHERE Arrived = '2026-01-01 10:00:00'");
    ASSERT_NE(Shell("SELECT " + place + " FROM Requests ORDER BY Arrived"), before);
    poller.ConfirmMessage(true);
    EXPECT_EQ(Unread(), std::vector<std::string>{"3"});
    std::vector<std::string> messages = DrainDatabaseReceiver(poller);
    g_bPolling.store(false);
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string>{"111|BAL", "111|BAL", "222|other"}));
    EXPECT_EQ(Unread(), std::vector<std::string>{"0"});
}

// A row the database will not mark read is passed over by its place and its values together: once it
// is deleted, a new row that takes its place (SQLite reuses the largest rowid, PostgreSQL a place a
// vacuum freed) is a message of its own.
TEST_P(DatabaseReceiverPollTest, ANewRowInThePlaceOfARowPassedOverIsHandedOut) {
    Shell(IsSqlite()
              ? "CREATE TRIGGER refuse BEFORE UPDATE ON Requests WHEN OLD.Body = 'ignored' "
                "BEGIN SELECT RAISE(IGNORE); END"
              : "CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN IF OLD.Body = 'ignored' THEN "
                "RETURN NULL; END IF; RETURN NEW; END $$ LANGUAGE plpgsql; "
                "CREATE TRIGGER refuse BEFORE UPDATE ON Requests FOR EACH ROW EXECUTE FUNCTION refuse()");
    Insert("'111'", "'ignored'", 0);
    g_bPolling.store(true);
    CDatabaseMessagePoller poller(nullptr);
    EXPECT_EQ(DrainDatabaseReceiver(poller), std::vector<std::string>{"111|ignored"});
    EXPECT_TRUE(DrainDatabaseReceiver(poller).empty());
    const std::string place = IsSqlite() ? "rowid" : "ctid";
    const std::vector<std::string> before = Shell("SELECT " + place + " FROM Requests");
    Shell("DELETE FROM Requests");
    if (!IsSqlite()) {
        m_Database.ShellQuery("VACUUM Requests");
    }
    Insert("'222'", "'new'", 1);
    ASSERT_EQ(Shell("SELECT " + place + " FROM Requests"), before);
    EXPECT_EQ(DrainDatabaseReceiver(poller), std::vector<std::string>{"222|new"});
    g_bPolling.store(false);
    EXPECT_EQ(Unread(), std::vector<std::string>{"0"});
}

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseReceiverPollTest,
                         ::testing::Values(DbDialect::kSqlite, DbDialect::kPostgreSql),
                         [](const ::testing::TestParamInfo<DbDialect>& info) {
                             return std::string(TestDatabase::Name(info.param));
                         });

}  // namespace

#include "textsender/feeders/database_message_feeder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/db/db_connection.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "platform/wake_event.h"
#include "testing/support/held_sqlite_file.h"
#include "testing/support/refusing_simulator_port.h"
#include "testing/support/silent_server.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"
#include "textsender/test_support/database_feeder_settings.h"

namespace {

// The queue table as the other application keeps it.
constexpr const char* kQueueTable =
    "CREATE TABLE tblSMSQueue (MobileNo TEXT NOT NULL, Message TEXT, SMSMessageType INTEGER NOT NULL "
    "DEFAULT 0, RecordIndexNo INTEGER NOT NULL, inserttime TIMESTAMP, priority INTEGER, Status INTEGER "
    "NOT NULL DEFAULT 0)";

// The feeder's settings pointing at the test's SQLite queue table, with names that can be changed.
class DatabaseFeederTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_strDatabase = m_Home.Path() + "/queue.db";
        ASSERT_EQ(CreateSqliteFile(m_strDatabase, kQueueTable), "");
        RegistryStore::CreateKey(RegistryLayout::kRoot);
        m_Key.OpenKey(RegistryLayout::kRoot);
        m_Key.CreateSubKey("Feeders\\DATABASE");
        Set("DbDefault", 0);
        Set("DBDriver", SqliteOdbcDriver());
        Set("DBDatabase", m_strDatabase);
        Set("DbTable", "tblSMSQueue");
        Set("DbMobile", "MobileNo");
        Set("DbMessage", "Message");
        Set("DbSMSType", "SMSMessageType");
        Set("DbIndex", "RecordIndexNo");
        Set("DbSMSStoredTimeCOl", "inserttime");
        Set("DbPriorityCol", "priority");
        Set("DbStatus", "Status");
    }
    void Set(const std::string& name, const std::string& value) { m_Key.SetStringValue(name, value); }
    void Set(const std::string& name, DWORD value) { m_Key.SetDWORDValue(name, value); }
    std::vector<std::string> Rows() {
        return SqliteShellQuery(
            m_strDatabase,
            "SELECT MobileNo, Message, SMSMessageType, RecordIndexNo, inserttime IS NOT NULL, "
            "coalesce(priority, 'none'), Status FROM tblSMSQueue ORDER BY RecordIndexNo");
    }

    TempHome m_Home;
    std::string m_strDatabase;
    CRegistryKey m_Key{HKEY_LOCAL_MACHINE};
};

TEST_F(DatabaseFeederTest, AMessageBecomesOneQueueRowWithTheNextIndex) {
    Set("RecIndex", 41);
    CDatabaseMessageFeeder feeder(nullptr);
    ASSERT_TRUE(feeder.IsDatabaseConnected());
    feeder.SetPriority(3);
    int carry = 0;
    EXPECT_TRUE(feeder.SendMessage("+4412345", "it's here\r\n", 0, carry, nullptr));
    EXPECT_TRUE(feeder.SendFlashMessage("4499", "flash", 0, nullptr));
    EXPECT_EQ(Rows(),
              (std::vector<std::string>{"+4412345|it's here|0|42|1|3|0", "4499|flash|1|43|0|none|0"}));
    EXPECT_EQ(m_Key.QueryDWORDValue("RecIndex"), 43u);
    EXPECT_EQ(carry, 0);
}

// Every SQLite tool reads the table's text as UTF-8: the message is stored so, every byte value kept.
TEST_F(DatabaseFeederTest, TheTextGoesIntoSqliteAsUtf8) {
    CDatabaseMessageFeeder feeder(nullptr);
    int carry = 0;
    ASSERT_TRUE(feeder.SendMessage("1",
                                   "Gr\xFC\xDF"
                                   "e 10 \x80",
                                   0, carry, nullptr));
    ASSERT_TRUE(feeder.SendFlashMessage("2", "\x81\x9C!", 0, nullptr));
    EXPECT_EQ(SqliteShellQuery(m_strDatabase, "SELECT hex(Message) FROM tblSMSQueue ORDER BY RecordIndexNo"),
              (std::vector<std::string>{"4772C3BCC39F6520313020E282AC", "C281C59321"}));
}

TEST_F(DatabaseFeederTest, AMissingIndexStartsAtOne) {
    CDatabaseMessageFeeder feeder(nullptr);
    int carry = 0;
    ASSERT_TRUE(feeder.SendMessage("1", "a", 0, carry, nullptr));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1|a|0|1|1|0|0"}));
}

TEST_F(DatabaseFeederTest, NamesThatAreNotPlainIdentifiersAreRefusedAndNothingIsRun) {
    struct Case {
        const char* setting;
        const char* name;
    } cases[] = {
        {"DbTable", "tblSMSQueue; DROP TABLE tblSMSQueue"},
        {"DbMobile", "MobileNo) VALUES ('x','y',0,1)--"},
        {"DbMessage", "Message\""},
        {"DbPriorityCol", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Set(c.setting, c.name);
        CDatabaseMessageFeeder feeder(nullptr);
        EXPECT_FALSE(feeder.IsDatabaseConnected());
        int carry = 0;
        EXPECT_FALSE(feeder.SendMessage("1", "a", 0, carry, nullptr));
        SetUp();
    }
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(
        SqliteShellQuery(m_strDatabase, "SELECT count(*) FROM sqlite_master WHERE name = 'tblSMSQueue'"),
        std::vector<std::string>{"1"});
}

TEST_F(DatabaseFeederTest, ANumberOfMoreThanDigitsIsRefusedAndQueuesNothing) {
    CDatabaseMessageFeeder feeder(nullptr);
    ASSERT_TRUE(feeder.IsDatabaseConnected());
    for (const std::string& number : {std::string("+4917\r\nMOBILE +4999"),
                                      std::string("+4917\0"
                                                  "01",
                                                  7),
                                      std::string("+49170 1234567"), std::string("+"), std::string()}) {
        int carry = 0;
        EXPECT_FALSE(feeder.SendMessage(number, "a", 0, carry, nullptr)) << number;
        EXPECT_EQ(feeder.GetErrorCode(), CMessageFeeder::ERROR_TEXTREFUSED) << number;
        EXPECT_FALSE(feeder.SendFlashMessage(number, "a", 0, nullptr)) << number;
    }
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(m_Key.QueryDWORDValue("RecIndex"), 0u);
}

TEST_F(DatabaseFeederTest, AFailedInsertIsAFailedSendAndTheNextSendReconnects) {
    Set("DbTable", "NoSuchTable");
    CDatabaseMessageFeeder feeder(nullptr);
    ASSERT_TRUE(feeder.IsDatabaseConnected());
    int carry = 0;
    EXPECT_FALSE(feeder.SendMessage("1", "a", 0, carry, nullptr));
    EXPECT_FALSE(feeder.IsDatabaseConnected());
    EXPECT_EQ(m_Key.QueryDWORDValue("RecIndex"), 0u);
    // The feeder took its names when it was made; the table it names is still missing.
    EXPECT_FALSE(feeder.SendMessage("1", "a", 0, carry, nullptr));
}

TEST_F(DatabaseFeederTest, AnIndexThatCannotBeWrittenStillReportsTheQueuedRowAsSent) {
    CDatabaseMessageFeeder feeder(nullptr);
    ASSERT_TRUE(feeder.IsDatabaseConnected());
    // The key disappears after the feeder was made: the row is queued, the index cannot be kept.
    m_Key.CloseSubKey();
    ASSERT_TRUE(m_Key.DeleteSubKey("Feeders\\DATABASE"));
    int carry = 0;
    EXPECT_TRUE(feeder.SendMessage("1", "a", 0, carry, nullptr));
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(DatabaseFeederTest, AnUnreachableDatabaseFailsEachSend) {
    Set("DBDriver", "/nonexistent/driver.so");
    CDatabaseMessageFeeder feeder(nullptr);
    EXPECT_FALSE(feeder.IsDatabaseConnected());
    int carry = 0;
    EXPECT_FALSE(feeder.SendMessage("1", "a", 0, carry, nullptr));
}

// A database that cannot be opened is an outage, not a refusal: Connect fails, naming where it tried
// and giving the driver's words on one line, and a send fails as a lost connection, so the message
// waits for the database.
TEST_F(DatabaseFeederTest, AnUnreachableDatabaseFailsConnectNamingWhereAndWhy) {
    const std::string port = std::to_string(RefusingLoopbackPort());
    ASSERT_NE(port, "0");
    const struct {
        const char* name;
        std::string driver;
        std::string server;
        std::string database;
        std::string endpoint;
        std::string words;
    } cases[] = {
        {"PostgreSQL on a closed port", PostgreSqlOdbcDriver(), "127.0.0.1:" + port, "queue",
         "server 127.0.0.1:" + port + ", database queue", "Connection refused"},
        {"a driver that is not there", "/nonexistent/driver.so", "", m_strDatabase,
         "database " + m_strDatabase, "/nonexistent/driver.so"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Set("DBDriver", c.driver);
        Set("DBServer", c.server);
        Set("DBDatabase", c.database);
        CDatabaseMessageFeeder feeder(nullptr);
        EXPECT_FALSE(feeder.Connect());
        EXPECT_EQ(feeder.DescribeEndpoint(), c.endpoint);
        const std::string reason = feeder.GetFailureReason();
        EXPECT_NE(reason.find(c.words), std::string::npos) << reason;
        EXPECT_EQ(reason.find_first_of("\r\n\t"), std::string::npos) << reason;
        int carry = 0;
        EXPECT_FALSE(feeder.SendMessage("1", "a", 0, carry, nullptr));
        EXPECT_EQ(feeder.GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST);
    }
    Set("DbDefault", 1);
    EXPECT_EQ(CDatabaseMessageFeeder(nullptr).DescribeEndpoint(), "data source Vantrell");
}

// An insert that the reachable database refuses fails as a refusal, with the driver's words and
// the index kept; the next message goes in.
TEST_F(DatabaseFeederTest, AnInsertTheDatabaseRefusesFailsWithTheDriversWords) {
    SqliteShellQuery(m_strDatabase,
                     "CREATE TABLE Strict (MobileNo TEXT, Message TEXT CHECK (length(Message) < 6), "
                     "SMSMessageType INTEGER, RecordIndexNo INTEGER, inserttime TIMESTAMP, priority INTEGER, "
                     "Status INTEGER DEFAULT 0)");
    const struct {
        const char* table;
        const char* words;
        bool later_sent;
    } cases[] = {
        {"NoSuchTable", "no such table", false},
        {"Strict", "constraint failed", true},
    };
    Set("RecIndex", 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        Set("DbTable", c.table);
        CDatabaseMessageFeeder feeder(nullptr);
        ASSERT_TRUE(feeder.Connect());
        int carry = 0;
        EXPECT_FALSE(feeder.SendMessage("1", "too long", 0, carry, nullptr));
        EXPECT_EQ(feeder.GetErrorCode(), CMessageFeeder::ERROR_REFUSED);
        EXPECT_NE(feeder.GetErrorText().find(c.words), std::string::npos) << feeder.GetErrorText();
        EXPECT_EQ(m_Key.QueryDWORDValue("RecIndex"), 5u);
        EXPECT_EQ(feeder.SendMessage("1", "short", 0, carry, nullptr), c.later_sent);
    }
    EXPECT_EQ(SqliteShellQuery(m_strDatabase, "SELECT MobileNo, Message, RecordIndexNo FROM Strict"),
              std::vector<std::string>{"1|short|6"});
}

// A database file whose name has a typo is not made anew: Connect fails naming the file and why, a
// send fails as a lost connection (the message waits), and no file appears.
TEST_F(DatabaseFeederTest, AMissingDatabaseFileIsAnOutageAndIsNeverCreated) {
    const std::string typo = m_Home.Path() + "/qeue.db";
    Set("DBDatabase", typo);
    CDatabaseMessageFeeder feeder(nullptr);
    EXPECT_FALSE(feeder.Connect());
    EXPECT_EQ(feeder.DescribeEndpoint(), "database " + typo);
    const std::string reason = feeder.GetFailureReason();
    EXPECT_EQ(reason.rfind("database file " + typo + ": No such file or directory (2)", 0), 0u) << reason;
    int carry = 0;
    EXPECT_FALSE(feeder.SendMessage("1", "a", 0, carry, nullptr));
    EXPECT_EQ(feeder.GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST);
    EXPECT_FALSE(std::filesystem::exists(typo));
}

// The sending thread gives the stop signal before it connects: the first open waits for it, so a
// stop ends the wait for a server that takes the connection and never answers (the driver's log-in
// time-out is 5 s, once for each address).
TEST_F(DatabaseFeederTest, AStopEndsTheConnectToAServerThatNeverAnswers) {
    SilentServer server;
    ASSERT_NE(server.Port(), 0);
    Set("DBDriver", PostgreSqlOdbcDriver());
    Set("DBServer", "127.0.0.1:" + std::to_string(server.Port()));
    Set("DBDatabase", "queue");
    WakeEvent stop;
    const auto made = std::chrono::steady_clock::now();
    CDatabaseMessageFeeder feeder(nullptr);
    feeder.SetStopSignal(&stop);
    EXPECT_LT(std::chrono::steady_clock::now() - made, std::chrono::seconds(1));
    std::chrono::steady_clock::time_point stopped_at;
    std::thread stopper([&] {
        // Once the driver waits for the server's answer.
        for (int i = 0; i < 1000 && server.Connections() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stopped_at = std::chrono::steady_clock::now();
        stop.Set();
    });
    EXPECT_FALSE(feeder.Connect());
    const auto returned = std::chrono::steady_clock::now();
    stopper.join();
    EXPECT_EQ(server.Connections(), 1u);
    EXPECT_LT(returned - stopped_at, std::chrono::seconds(2));
    int carry = 0;
    EXPECT_FALSE(feeder.SendMessage("1", "a", 0, carry, nullptr));
    EXPECT_EQ(feeder.GetErrorCode(), CMessageFeeder::ERROR_STOPPED);
}

// Another session holds the queue database past the busy wait: the row did not go in, and the send
// fails as an outage with the driver's words (the message waits in the spool), not as a refusal; once
// the database is free the same message goes in.
TEST_F(DatabaseFeederTest, AnInsertOnADatabaseHeldPastTheBusyWaitWaitsAndGoesInOnceItIsFree) {
    ScopedTimingScale scale(0.001);  // the busy wait of 100 s becomes the shortest peer wait
    Set("RecIndex", 3);
    WakeEvent stop;
    CDatabaseMessageFeeder feeder(nullptr);
    feeder.SetStopSignal(&stop);
    ASSERT_TRUE(feeder.Connect()) << feeder.GetFailureReason();
    std::optional<HeldSqliteFile> held(std::in_place, m_strDatabase);
    ASSERT_TRUE(held->Held());
    int carry = 0;
    EXPECT_FALSE(feeder.SendMessage("447700900123", "held", 0, carry, nullptr));
    EXPECT_EQ(feeder.GetErrorCode(), CMessageFeeder::ERROR_HTTPSENDGETREQFAILED);
    EXPECT_NE(feeder.GetFailureReason().find("database is locked"), std::string::npos)
        << feeder.GetFailureReason();
    EXPECT_EQ(m_Key.QueryDWORDValue("RecIndex"), 3u);
    held.reset();
    EXPECT_TRUE(Rows().empty());
    ASSERT_TRUE(feeder.Connect()) << feeder.GetFailureReason();
    ASSERT_TRUE(feeder.SendMessage("447700900123", "held", 0, carry, nullptr));
    EXPECT_EQ(Rows(), std::vector<std::string>{"447700900123|held|0|4|1|0|0"});
}

}  // namespace

// The driver would wait 100 s on the locked file: the spooler's stop ends the insert within the
// slice, as a stop, so the sending thread keeps the message file for the next start.
TEST_F(DatabaseFeederTest, TheStopEndsAnInsertWaitingOnALockedDatabaseWithoutARow) {
    Set("RecIndex", 7);
    WakeEvent stop;
    CDatabaseMessageFeeder feeder(nullptr);
    feeder.SetStopSignal(&stop);
    ASSERT_TRUE(feeder.IsDatabaseConnected());
    // Another session holds the queue database, as a reading application in a long transaction would.
    std::optional<HeldSqliteFile> held(std::in_place, m_strDatabase);
    ASSERT_TRUE(held->Held());
    std::thread stopper([&stop] {
        // Lets the insert begin its wait first; a stop set earlier ends the send all the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.Set();
    });
    int carry = 0;
    const auto started = std::chrono::steady_clock::now();
    const bool sent = feeder.SendMessage("447700900123", "held", 0, carry, nullptr);
    const auto waited = std::chrono::steady_clock::now() - started;
    stopper.join();
    EXPECT_FALSE(sent);
    EXPECT_EQ(feeder.GetErrorCode(), CMessageFeeder::ERROR_STOPPED);
    EXPECT_LT(waited, std::chrono::seconds(20));
    EXPECT_EQ(m_Key.QueryDWORDValue("RecIndex"), 7u);
    // Once the database is free and the stop is over (a new start), the same message goes in.
    held.reset();
    stop.Reset();
    EXPECT_TRUE(Rows().empty());
    ASSERT_TRUE(feeder.SendMessage("447700900123", "held", 0, carry, nullptr));
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(m_Key.QueryDWORDValue("RecIndex"), 8u);
}

namespace {

// Points the channel at `table` of the test's PostgreSQL database, its password stored protected.
// Call through ASSERT_NO_FATAL_FAILURE.
void ConfigurePostgreSqlQueueTable(TestDatabase& database, const std::string& table) {
    ASSERT_NO_FATAL_FAILURE(
        ConfigureQueueTable({{"DBDriver", database.Attribute("DRIVER")},
                             {"DBServer", database.Attribute("SERVER") + ":" + database.Attribute("PORT")},
                             {"DBDatabase", database.Attribute("DATABASE")},
                             {"DBUid", database.Attribute("UID")}},
                            table));
    {
        CRegistryKey key(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(key.OpenKey(RegistryLayout::kRoot));
        ASSERT_TRUE(key.OpenSubKey("Feeders\\DATABASE"));
        key.SetProtectedValue("DbPwd", database.Attribute("PWD"));
    }
}

}  // namespace

// Each test on a schema of its own in the test's PostgreSQL database; skipped without one.
class DatabaseFeederPostgreSqlTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_Database.SkipReason().empty()) {
            GTEST_SKIP() << m_Database.SkipReason();
        }
        DbConnection connection;
        ASSERT_TRUE(m_Database.Open(connection)) << m_Database.Error();
    }

    TempHome m_Home;
    TestDatabase m_Database{DbDialect::kPostgreSql};
};

// On PostgreSQL the server ends the feeder's session under it (a restart, an administrator): the
// next insert fails as a lost connection, not a refusal, and Connect opens a new session.
TEST_F(DatabaseFeederPostgreSqlTest, ASessionTheServerEndedIsALostConnectionAndConnectOpensANewOne) {
    const std::string table = m_Database.Schema() + ".tblSMSQueue";
    ASSERT_NO_FATAL_FAILURE(ConfigurePostgreSqlQueueTable(m_Database, table));
    CDatabaseMessageFeeder feeder(nullptr);
    ASSERT_TRUE(feeder.Connect()) << feeder.GetFailureReason();
    int carry = 0;
    ASSERT_TRUE(feeder.SendMessage("1", "before", 0, carry, nullptr));
    // Only this test's session: the one whose last statement went to this test's table.
    m_Database.ShellQuery(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE 'INSERT INTO " + table +
        "%'");
    EXPECT_FALSE(feeder.SendMessage("1", "during", 0, carry, nullptr));
    EXPECT_EQ(feeder.GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST) << feeder.GetFailureReason();
    EXPECT_FALSE(feeder.GetFailureReason().empty());
    ASSERT_TRUE(feeder.Connect()) << feeder.GetFailureReason();
    ASSERT_TRUE(feeder.SendMessage("1", "after", 0, carry, nullptr));
    EXPECT_EQ(m_Database.ShellQuery("SELECT Message, RecordIndexNo FROM tblSMSQueue ORDER BY RecordIndexNo"),
              (std::vector<std::string>{"before|1", "after|2"}));
}

// PostgreSQL gets the same UTF-8 as SQLite, converted once.
TEST_F(DatabaseFeederPostgreSqlTest, TheTextGoesInAsUtf8) {
    ASSERT_NO_FATAL_FAILURE(ConfigurePostgreSqlQueueTable(m_Database, m_Database.Schema() + ".tblSMSQueue"));
    CDatabaseMessageFeeder feeder(nullptr);
    int carry = 0;
    ASSERT_TRUE(feeder.SendMessage("1",
                                   "Gr\xFC\xDF"
                                   "e 10 \x80",
                                   0, carry, nullptr));
    EXPECT_EQ(
        m_Database.ShellQuery("SELECT upper(encode(convert_to(Message, 'UTF8'), 'hex')) FROM tblSMSQueue"),
        std::vector<std::string>{"4772C3BCC39F6520313020E282AC"});
}

// A PostgreSQL server busy with other work refuses the insert for now (a serialization failure, a
// deadlock, a lock not available, a cancelled statement): the send fails as an outage with the
// server's words, and the same message goes in at the next try. A refusal that will not change fails
// as a refusal. The queue table's trigger raises each state once.
TEST_F(DatabaseFeederPostgreSqlTest, BusyStatesAreOutagesAndLastingRefusalsFail) {
    const std::string schema = m_Database.Schema();
    const std::string table = schema + ".tblSMSQueue";
    m_Database.ShellQuery(
        "CREATE SEQUENCE attempts; CREATE FUNCTION refuse_once() RETURNS trigger LANGUAGE "
        "plpgsql AS $$ BEGIN IF nextval('" +
        schema +
        ".attempts') = 1 THEN RAISE EXCEPTION "
        "'refused for now' USING ERRCODE = TG_ARGV[0]; END IF; RETURN NEW; END $$");
    ASSERT_NO_FATAL_FAILURE(ConfigurePostgreSqlQueueTable(m_Database, table));
    const struct {
        const char* state;
        int error;
    } cases[] = {
        {"40001", CMessageFeeder::ERROR_HTTPSENDGETREQFAILED},  // serialization failure
        {"40P01", CMessageFeeder::ERROR_HTTPSENDGETREQFAILED},  // deadlock
        {"55P03", CMessageFeeder::ERROR_HTTPSENDGETREQFAILED},  // lock not available
        {"57014", CMessageFeeder::ERROR_HTTPSENDGETREQFAILED},  // statement cancelled
        {"23505", CMessageFeeder::ERROR_REFUSED},               // unique violation
    };
    WakeEvent stop;
    CDatabaseMessageFeeder feeder(nullptr);
    feeder.SetStopSignal(&stop);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        m_Database.ShellQuery(
            std::string("DROP TRIGGER IF EXISTS refuse ON tblSMSQueue; ALTER SEQUENCE attempts "
                        "RESTART; CREATE TRIGGER refuse BEFORE INSERT ON tblSMSQueue FOR EACH ROW "
                        "EXECUTE FUNCTION refuse_once('") +
            c.state + "')");
        ASSERT_TRUE(feeder.Connect()) << feeder.GetFailureReason();
        int carry = 0;
        EXPECT_FALSE(feeder.SendMessage("1", c.state, 0, carry, nullptr));
        EXPECT_EQ(feeder.GetErrorCode(), c.error);
        const std::string words =
            c.error == CMessageFeeder::ERROR_REFUSED ? feeder.GetErrorText() : feeder.GetFailureReason();
        EXPECT_NE(words.find(std::string("[") + c.state + "]"), std::string::npos) << words;
        EXPECT_NE(words.find("refused for now"), std::string::npos) << words;
        ASSERT_TRUE(feeder.Connect()) << feeder.GetFailureReason();
        EXPECT_TRUE(feeder.SendMessage("1", c.state, 0, carry, nullptr));
    }
    EXPECT_EQ(m_Database.ShellQuery("SELECT Message, RecordIndexNo FROM tblSMSQueue ORDER BY RecordIndexNo"),
              (std::vector<std::string>{"40001|1", "40P01|2", "55P03|3", "57014|4", "23505|5"}));
}

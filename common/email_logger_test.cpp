/*
 * Tests CEmailLogger against each database dialect through a parameterised fixture, plus two
 * suites that need no engine: one for a connection that never opened and one for the shape of
 * request ids. The fixture pins the wall clock at kLoggedAt with FakeClock and ScopedClock, opens
 * a TestDatabase for the dialect, and sends the debug log to a temporary logs folder through
 * registry values, so tests can read back what the logger wrote. Tests drive GenerateLog,
 * GenerateMobileLog and UpdateError, then check the rows with ShellQuery, which returns one string
 * per row with its columns joined by "|".
 */
#include "common/email_logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "common/db/db_statement.h"
#include "common/debug_log.h"
#include "common/registry_layout.h"
#include "platform/registry_store.h"
#include "testing/support/fake_clock.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

namespace {

// 2026-12-14 15:30:00 UTC
const WallTimePoint kLoggedAt = WallTimePoint(std::chrono::seconds(1797262200));

// Each search resumes one character after the last match, so overlapping matches count: "aa"
// occurs twice in "aaa".
std::size_t CountOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

class EmailLoggerTest : public ::testing::TestWithParam<DbDialect> {
protected:
    // Members are built in declaration order, so m_Clock exists before m_UseClock installs it, and
    // m_Database reads GetParam() in its own initializer.
    EmailLoggerTest() : m_Clock(FakeClock::kWaitsRunOut, kLoggedAt), m_UseClock(m_Clock) {}

    void SetUp() override {
        // When the dialect's engine cannot be reached, the test is skipped rather than failed.
        if (!m_Database.SkipReason().empty()) {
            GTEST_SKIP() << m_Database.SkipReason();
        }
        ASSERT_TRUE(m_Database.Open(m_Connection)) << m_Database.Error();
        // The key, LogDir and LoggingLevel are written before m_Log.Open is called with the same
        // root and name, so the values are already in place when the log opens.
        const std::string key = std::string(RegistryLayout::kRoot) + "\\Debug Logs\\Hollinbrake";
        ASSERT_EQ(RegistryStore::CreateKey(key), kRegistrySuccess);
        std::filesystem::create_directories(m_Home.Path() + "/logs");
        ASSERT_EQ(RegistryStore::WriteString(key, "LogDir", m_Home.Path() + "/logs"), kRegistrySuccess);
        ASSERT_EQ(RegistryStore::WriteDword(key, "LoggingLevel", 1), kRegistrySuccess);
        m_Log.Open(RegistryLayout::kRoot, "Hollinbrake");
        ASSERT_TRUE(m_Log.IsOpen());
    }

    // The whole log file is read back, so assertions can search it for substrings.
    std::string LogText() const { return TempHome::Read(m_Log.LogFilePath()); }

    TempHome m_Home;
    FakeClock m_Clock;
    ScopedClock m_UseClock;
    TestDatabase m_Database{GetParam()};
    DbConnection m_Connection;
    CDebugLog m_Log;
};

// The apostrophe in the source must come back unchanged, and the values set before GenerateLog
// must land in the one RequestLog row.
TEST_P(EmailLoggerTest, RowsHoldTheRequestAndEachDestinationLiterally) {
    CEmailLogger logger(&m_Connection, &m_Log);
    logger.SetRequestType(1);
    logger.SetSource("o'hara@example.org");
    logger.SetMessageLength(42);
    ASSERT_TRUE(logger.GenerateLog());
    const std::string id = logger.GetRequestId();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(logger.GenerateMobileLog("+4915123", kRequestStatusQueued));
    ASSERT_TRUE(logger.GenerateMobileLog("0", kRequestStatusNoRecipient));
    ASSERT_TRUE(logger.UpdateError(1, OleDateTime(), id, "+4915123", kRequestStatusNoText, 3));

    // Only the first 19 characters of RequestTime are compared, so any extra characters that an
    // engine appends to the stored time are ignored.
    const std::string when = LocalTimestamp(kLoggedAt).Text();
    EXPECT_EQ(m_Database.ShellQuery("SELECT RequestType, RequestId, Source, MessageLength FROM RequestLog"),
              std::vector<std::string>{"1|" + id + "|o'hara@example.org|42"});
    const auto times = m_Database.ShellQuery("SELECT RequestTime FROM RequestLog");
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0].substr(0, 19), when);
    // "+4915123" carries UpdateError's status 7 and count 3, while "0" keeps status 6 and the
    // MessageCount of 1 set by the insert. In ASCII '+' sorts before '0', so "+4915123" is the
    // first row.
    EXPECT_EQ(m_Database.ShellQuery("SELECT RequestType, RequestId, DestMobile, Status, MessageCount FROM "
                                    "RequestMobile ORDER BY DestMobile"),
              (std::vector<std::string>{"1|" + id + "|+4915123|7|3", "1|" + id + "|0|6|1"}));
    EXPECT_NE(LogText().find("Generating Log in Email Logger"), std::string::npos);
}

TEST_P(EmailLoggerTest, RowsAreWrittenForSendersAndNumbersHoldingAnyByte) {
    // All 256 byte values, NUL included, go into both the source and the number. Each pass uses a
    // fresh logger with no debug log, so 256 RequestLog rows and 256 updated RequestMobile rows
    // are expected.
    for (int value = 0; value < 256; ++value) {
        const std::string byte(1, static_cast<char>(value));
        CEmailLogger logger(&m_Connection, nullptr);
        logger.SetRequestType(1);
        logger.SetSource("s" + byte + "@example.org");
        ASSERT_TRUE(logger.GenerateLog()) << "byte " << value;
        ASSERT_FALSE(logger.GetRequestId().empty());
        ASSERT_TRUE(logger.GenerateMobileLog("+49" + byte, kRequestStatusQueued)) << "byte " << value;
        ASSERT_TRUE(logger.UpdateError(1, OleDateTime(), logger.GetRequestId(), "+49" + byte,
                                       kRequestStatusNoText, 1))
            << "byte " << value;
    }
    EXPECT_EQ(m_Database.ShellQuery("SELECT COUNT(*) FROM RequestLog"), std::vector<std::string>{"256"});
    EXPECT_EQ(m_Database.ShellQuery("SELECT COUNT(*) FROM RequestMobile WHERE Status = 7"),
              std::vector<std::string>{"256"});
}

// With both tables dropped, every insert fails. The retry loops therefore run to their bounds, and
// each failed try logs exactly one line, which the counts check against kLogTries (501) and
// kMobileLogTries (500).
TEST_P(EmailLoggerTest, MissingTableMakesTheBoundedTriesThenReportsFailure) {
    ASSERT_TRUE(DbStatement(m_Connection).Execute("DROP TABLE RequestLog"));
    ASSERT_TRUE(DbStatement(m_Connection).Execute("DROP TABLE RequestMobile"));
    CEmailLogger logger(&m_Connection, &m_Log);
    logger.SetRequestType(1);
    EXPECT_FALSE(logger.GenerateLog());
    EXPECT_EQ(logger.GetRequestId(), "");  // no shared fallback id
    EXPECT_FALSE(logger.GenerateMobileLog("+4915", kRequestStatusQueued));
    EXPECT_FALSE(logger.UpdateError(1, OleDateTime(), "1", "+4915", kRequestStatusNoText, 1));
    const std::string log = LogText();
    EXPECT_EQ(CountOf(log, "Request log insert failed"), static_cast<std::size_t>(CEmailLogger::kLogTries));
    EXPECT_EQ(CountOf(log, "Mobile log insert failed"),
              static_cast<std::size_t>(CEmailLogger::kMobileLogTries));
}

// The fake clock never advances, so all 320 ids share one second. Their uniqueness rests only on
// MakeRequestId's shared counter, while every logger writes through the one shared connection.
TEST_P(EmailLoggerTest, IdsOfManyThreadsInOneSecondAreAllDistinctAndAllStored) {
    constexpr int kThreads = 8;
    constexpr int kEach = 40;
    std::vector<std::thread> threads;
    std::vector<std::vector<std::string>> ids(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                CEmailLogger logger(&m_Connection, nullptr);
                logger.SetRequestType(1);
                if (logger.GenerateLog()) {
                    ids[t].push_back(logger.GetRequestId());
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<std::string> distinct;
    for (const auto& list : ids) {
        // Each thread must get all 40 of its inserts written; a failed GenerateLog would leave its
        // list short.
        EXPECT_EQ(list.size(), static_cast<std::size_t>(kEach));
        distinct.insert(list.begin(), list.end());
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(m_Database.ShellQuery("SELECT COUNT(DISTINCT RequestId) FROM RequestLog"),
              std::vector<std::string>{std::to_string(kThreads * kEach)});
}

// Inserting the identical row twice shows the unique RequestId that turns an id clash in
// GenerateLog into a retry. The SQL state is checked only on PostgreSQL.
TEST_P(EmailLoggerTest, TheDatabaseRefusesARepeatedRequestId) {
    DbStatement statement(m_Connection);
    const std::vector<DbValue> row = {1, "1797262200123", LocalTimestamp(kLoggedAt), "a@b", 1};
    const std::string insert =
        "INSERT INTO RequestLog (RequestType, RequestId, RequestTime, Source, MessageLength) VALUES (?, ?, "
        "?, ?, ?)";
    ASSERT_TRUE(statement.Execute(insert, row)) << statement.ErrorText();
    EXPECT_FALSE(statement.Execute(insert, row));
    if (GetParam() == DbDialect::kPostgreSql) {
        EXPECT_EQ(statement.SqlState(), "23505") << statement.ErrorText();  // unique violation
    }
}

// The name generator gives each instantiation the suffix from TestDatabase::Name.
INSTANTIATE_TEST_SUITE_P(Engines, EmailLoggerTest,
                         ::testing::Values(DbDialect::kSqlite, DbDialect::kPostgreSql),
                         [](const auto& info) { return std::string(TestDatabase::Name(info.param)); });

// A default-constructed DbConnection was never opened, so GenerateLog fails at statement
// allocation and clears the id. A null connection fails before that point.
TEST(EmailLoggerWithoutDatabase, ReportsFailureAndLeavesNoId) {
    DbConnection down;
    CEmailLogger logger(&down, nullptr);
    EXPECT_FALSE(logger.GenerateLog());
    EXPECT_EQ(logger.GetRequestId(), "");
    EXPECT_FALSE(logger.GenerateMobileLog("+4915", 1));
    CEmailLogger none(nullptr, nullptr);
    EXPECT_FALSE(none.GenerateLog());
}

// Offsets of 0 to 6 ms keep every id in the same second, so 1000 calls must give 1000 different
// decimal numbers below 32734234, with no leading zero except for "0" itself.
TEST(RequestId, IsTheSecondsFollowedByANumberInTheOldRange) {
    const std::string seconds = "1797262200";
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = CEmailLogger::MakeRequestId(kLoggedAt + std::chrono::milliseconds(i % 7));
        ASSERT_EQ(id.substr(0, seconds.size()), seconds);
        const std::string number = id.substr(seconds.size());
        ASSERT_FALSE(number.empty());
        ASSERT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << id;
        EXPECT_TRUE(number == "0" || number[0] != '0') << id;
        EXPECT_LT(std::stoull(number), 32734234ull) << id;
        EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
    }
}

}  // namespace

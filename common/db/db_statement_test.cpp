/*
 * Runs each DbStatement and DbConnection behaviour against both SQLite and PostgreSQL, with one
 * fresh TestDatabase per test inside a TempHome. Most tests write rows through bound parameters
 * and read them back as typed columns. Many then ask the engine's own shell
 * (TestDatabase::ShellQuery) for the same rows, to check what other programs see. The topics are
 * byte and code-page round trips, NULLs, timestamps, row limits, long text, diagnostics, prepared
 * statements on a handle and on the connection, transactions, many threads on one connection, and
 * stop-check cancellation while a second connection holds a lock. Tests that cover one engine only
 * skip themselves on the other dialect.
 */
#include "common/db/db_statement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/cp1252.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

namespace {

// Every stamp falls on one fixed day, so comparisons between stamps in these tests depend on hour,
// minute and second alone.
DbTimestamp Stamp(int hour, int minute, int second) {
    DbTimestamp stamp;
    stamp.year = 2026;
    stamp.month = 12;
    stamp.day = 14;
    stamp.hour = hour;
    stamp.minute = minute;
    stamp.second = second;
    return stamp;
}

// Members are built in declaration order (home, then database, then connection) and torn down in
// reverse, so the connection goes before the database and its temporary home.
class DbStatementTest : public ::testing::TestWithParam<DbDialect> {
protected:
    void SetUp() override {
        // TestDatabase gives a reason when it cannot serve this dialect; skipping in SetUp skips
        // the whole test body instead of failing it.
        if (!m_Database.SkipReason().empty()) {
            GTEST_SKIP() << m_Database.SkipReason();
        }
        ASSERT_TRUE(m_Database.Open(m_Connection)) << m_Database.Error();
    }

    // Reads a single integer cell on a statement of its own. When the query fails or yields other
    // than exactly one row, it returns -1 and records a non-fatal failure, so the caller's
    // EXPECT_EQ still reports a mismatch without aborting the test.
    long long Count(const std::string& sql, const std::vector<DbValue>& parameters = {}) {
        DbStatement statement(m_Connection);
        std::vector<DbRow> rows;
        if (!statement.Query(sql, parameters, {{DbType::kInteger}}, rows) || rows.size() != 1) {
            ADD_FAILURE() << sql << ": " << statement.ErrorText();
            return -1;
        }
        return rows[0][0].Int();
    }

    TempHome m_Home;
    TestDatabase m_Database{GetParam()};
    DbConnection m_Connection;
};

TEST_P(DbStatementTest, ConnectionKnowsItsEngine) {
    EXPECT_EQ(m_Connection.Dialect(), GetParam());
}

// The bound text carries quotes, a semicolon and a comment marker, and the integers include a
// negative value and the largest 32-bit value; all of them must come back exactly as bound.
TEST_P(DbStatementTest, BoundValuesRoundTripLiterally) {
    const std::string tricky = "O'Brien\"; DROP TABLE RequestMobile; --";
    DbStatement statement(m_Connection);
    ASSERT_TRUE(statement.IsAllocated()) << statement.ErrorText();
    ASSERT_TRUE(statement.Execute(
        "INSERT INTO RequestMobile (RequestType, RequestId, RequestTime, DestMobile, Status, MessageCount) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {1, "17650000001234", Stamp(23, 59, 58), tricky, -7, 2147483647}))
        << statement.ErrorText();
    EXPECT_EQ(statement.RowCount(), 1);

    std::vector<DbRow> rows;
    ASSERT_TRUE(statement.Query(
        "SELECT RequestType, RequestId, RequestTime, DestMobile, Status, MessageCount FROM RequestMobile", {},
        {{DbType::kInteger},
         {DbType::kText},
         {DbType::kTimestamp},
         {DbType::kText},
         {DbType::kInteger},
         {DbType::kInteger}},
        rows))
        << statement.ErrorText();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].Int(), 1);
    EXPECT_EQ(rows[0][1].Text(), "17650000001234");
    EXPECT_EQ(rows[0][2].Timestamp(), Stamp(23, 59, 58));
    EXPECT_EQ(rows[0][3].Text(), tricky);
    EXPECT_EQ(rows[0][4].Int(), -7);
    EXPECT_EQ(rows[0][5].Int(), 2147483647);

    // The engine's own shell sees the same bytes and the same time.
    const auto lines = m_Database.ShellQuery("SELECT DestMobile, RequestTime FROM RequestMobile");
    ASSERT_EQ(lines.size(), 1u);
    // The 20 extra characters are "|" (1) plus "YYYY-MM-DD HH:MM:SS" (19); anything the shell
    // prints after the seconds is ignored.
    EXPECT_EQ(lines[0].substr(0, tricky.size() + 20), tricky + "|2026-12-14 23:59:58");
}

TEST_P(DbStatementTest, Windows1252TextRoundTrips) {
    const std::string text = "caf\xe9 \x80 5";  // "café € 5"
    DbStatement statement(m_Connection);
    // Category is a required second value; 0 fills it.
    ASSERT_TRUE(statement.Execute("INSERT INTO Blocked (Content, Category) VALUES (?, ?)", {text, 0}))
        << statement.ErrorText();
    std::vector<DbRow> rows;
    ASSERT_TRUE(
        statement.Query("SELECT Content FROM Blocked WHERE Content = ?", {text}, {{DbType::kText}}, rows))
        << statement.ErrorText();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].Text(), text);
    if (GetParam() == DbDialect::kPostgreSql) {
        // Stored as real characters, so other programs read "café € 5".
        EXPECT_EQ(m_Database.ShellQuery("SELECT Content FROM Blocked"),
                  std::vector<std::string>{"caf\xc3\xa9 \xe2\x82\xac 5"});
    }
}

// Hex digits (upper case) of bytes, as the engines' own shells print them.
std::string Hex(const std::string& bytes) {
    // Each byte gives two digits, high nibble first: for 200, 200 >> 4 = 12 gives "C" and 200 & 15
    // = 8 gives "8", so the result is "C8". The cast to unsigned char keeps bytes above 127 from
    // indexing with a negative value.
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

TEST_P(DbStatementTest, EveryByteValueIsStoredMatchedAndReadBack) {
    // Each byte alone, between letters, and doubled before its neighbour, as a sender or subject
    // may hold it. Category numbers the rows.
    std::vector<std::string> texts;
    // 256 values times 3 texts make 768 rows, and each row's Category is its index in texts.
    for (int value = 0; value < 256; ++value) {
        const std::string byte(1, static_cast<char>(value));
        texts.push_back(byte);
        texts.push_back("a" + byte + "z");
        // The & 0xff wraps 255 to 0, so the last text ends in a zero byte.
        texts.push_back(byte + byte + static_cast<char>((value + 1) & 0xff));
    }
    DbStatement statement(m_Connection);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(statement.Execute("INSERT INTO Blocked (Content, Category) VALUES (?, ?)",
                                      {texts[i], static_cast<std::int32_t>(i)}))
            << "row " << i << ": " << statement.ErrorText();
    }
    // Equality on the bound text must match this row only, so the engine must not fold, trim or
    // stop at any byte. Hex keeps unprintable bytes readable in the failure message.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::vector<DbRow> rows;
        ASSERT_TRUE(statement.Query("SELECT Content, Category FROM Blocked WHERE Content = ?", {texts[i]},
                                    {{DbType::kText}, {DbType::kInteger}}, rows))
            << statement.ErrorText();
        ASSERT_EQ(rows.size(), 1u) << "text " << Hex(texts[i]) << " matches only itself";
        EXPECT_EQ(rows[0][1].Int(), static_cast<int>(i));
        std::string expected = texts[i];
        if (GetParam() == DbDialect::kSqlite) {
            // The SQLite driver hands text out as a C string: it ends at a zero byte (the row holds
            // every byte, below).
            expected = expected.substr(0, expected.find('\0'));
        }
        // Comparing hex forms makes a difference in an unprintable byte show up in the message.
        EXPECT_EQ(Hex(rows[0][0].Text()), Hex(expected)) << "row " << i;
    }

    // What other programs see: SQLite holds the bytes themselves; PostgreSQL the characters, the five
    // bytes Windows-1252 leaves open as C1 controls and a zero byte as U+2400.
    const std::string query =
        GetParam() == DbDialect::kSqlite
            ? "SELECT Category || '|' || hex(Content) FROM Blocked ORDER BY Category"
            : "SELECT Category || '|' || upper(encode(convert_to(Content, 'UTF8'), 'hex')) FROM Blocked "
              "ORDER BY Category";
    // One expected shell line per row, "Category|HEX", in Category order to match the ORDER BY.
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string stored = texts[i];
        if (GetParam() == DbDialect::kPostgreSql) {
            stored.clear();
            for (char c : texts[i]) {
                // On PostgreSQL each byte is widened on its own through Cp1252ToUtf8, apart from
                // the zero byte, which gets the fixed sequence named above.
                stored += c == '\0' ? std::string("\xe2\x90\x80") : Cp1252ToUtf8(std::string(1, c));
            }
        }
        expected.push_back(std::to_string(i) + "|" + Hex(stored));
    }
    EXPECT_EQ(m_Database.ShellQuery(query), expected);
}

// Rows written by the server's own conversion must read back as the same bytes through the driver,
// and must match a bound parameter.
TEST_P(DbStatementTest, RowsWrittenThroughTheServersWindows1252ConversionReadBackUnchanged) {
    if (GetParam() != DbDialect::kPostgreSql) {
        GTEST_SKIP() << "only PostgreSQL converted text on the server";
    }
    // Every byte the server's WIN1252 conversion accepted above 127, as earlier versions stored them.
    std::string old_text;
    // Bytes 0x80 to 0xFF without the five skipped ones: 128 - 5 = 123 bytes.
    for (int value = 0x80; value < 256; ++value) {
        if (value != 0x81 && value != 0x8D && value != 0x8F && value != 0x90 && value != 0x9D) {
            old_text += static_cast<char>(value);
        }
    }
    // The row goes in through the shell, with the bytes as a hex literal, so this program's
    // parameter binding takes no part in writing it; the check expects the shell to print nothing.
    ASSERT_TRUE(m_Database
                    .ShellQuery("INSERT INTO Blocked (Content, Category) VALUES (convert_from(decode('" +
                                Hex(old_text) + "', 'hex'), 'WIN1252'), 5)")
                    .empty());
    DbStatement statement(m_Connection);
    std::vector<DbRow> rows;
    ASSERT_TRUE(
        statement.Query("SELECT Content FROM Blocked WHERE Category = 5", {}, {{DbType::kText}}, rows))
        << statement.ErrorText();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Hex(rows[0][0].Text()), Hex(old_text));
    // The same bytes, bound as a parameter, must find exactly that one row.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Blocked WHERE Content = ?", {old_text}), 1);
}

// An empty string must stay a non-NULL empty text, while typed NULLs for text and timestamp must
// come back as NULL.
TEST_P(DbStatementTest, NullParametersAndCellsStayNull) {
    DbStatement statement(m_Connection);
    ASSERT_TRUE(statement.Execute(
        "INSERT INTO tblSMSSent (MobileNumber, Message, MessageRef, SentTime, Delivered, DeliveredTime) "
        "VALUES (?, ?, ?, ?, 0, ?)",
        {"+4915", "", DbValue::Null(DbType::kText), Stamp(1, 2, 3), DbValue::Null(DbType::kTimestamp)}))
        << statement.ErrorText();
    std::vector<DbRow> rows;
    ASSERT_TRUE(
        statement.Query("SELECT Message, MessageRef, SentTime, DeliveredTime FROM tblSMSSent", {},
                        {{DbType::kText}, {DbType::kText}, {DbType::kTimestamp}, {DbType::kTimestamp}}, rows))
        << statement.ErrorText();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0][0].IsNull());
    EXPECT_EQ(rows[0][0].Text(), "");
    EXPECT_TRUE(rows[0][1].IsNull());
    EXPECT_EQ(rows[0][2].Timestamp(), Stamp(1, 2, 3));
    EXPECT_TRUE(rows[0][3].IsNull());
}

// Four times around 10:00:00. Against 10:00:00, ">=" counts 10:00:00, 10:00:01 and 23:00:00 (3),
// "<" counts 09:59:59 (1), and "=" on 10:00:01 finds one row.
TEST_P(DbStatementTest, TimestampParametersCompareAsTimesOnEveryEngine) {
    DbStatement statement(m_Connection);
    for (const DbTimestamp& when : {Stamp(9, 59, 59), Stamp(10, 0, 0), Stamp(10, 0, 1), Stamp(23, 0, 0)}) {
        ASSERT_TRUE(statement.Execute(
            "INSERT INTO Frequency (Content, ArrivalTime, ServiceCode) VALUES (?, ?, ?)", {"X", when, 2}))
            << statement.ErrorText();
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Frequency WHERE ArrivalTime >= ?", {Stamp(10, 0, 0)}), 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Frequency WHERE ArrivalTime < ?", {Stamp(10, 0, 0)}), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Frequency WHERE ArrivalTime = ?", {Stamp(10, 0, 1)}), 1);
}

// Three rows are inserted in order, so with max_rows = 1 the RecordId order makes "1" the only row
// returned.
TEST_P(DbStatementTest, RowLimitReturnsTheFirstRowOnly) {
    DbStatement statement(m_Connection);
    for (const char* number : {"1", "2", "3"}) {
        ASSERT_TRUE(
            statement.Execute("INSERT INTO tblReqSMS (MobileNumber, Message, SentTime) VALUES (?, ?, ?)",
                              {number, "text", Stamp(8, 0, 0)}))
            << statement.ErrorText();
    }
    std::vector<DbRow> rows;
    ASSERT_TRUE(statement.Query("SELECT MobileNumber FROM tblReqSMS WHERE Read = 0 ORDER BY RecordId", {},
                                {{DbType::kText}}, rows, 1))
        << statement.ErrorText();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].Text(), "1");
    // The limit does not stick to the handle.
    ASSERT_TRUE(statement.Query("SELECT MobileNumber FROM tblReqSMS", {}, {{DbType::kText}}, rows));
    EXPECT_EQ(rows.size(), 3u);
}

// 10000 bytes cycling a to z (i % 26). The second column reads the same Message with max_length
// 250 and must equal its first 250 bytes; Status is not inserted, so it reads the table's default.
TEST_P(DbStatementTest, LongTextRoundTripsAndIsCutOnlyWhenAsked) {
    std::string text(10000, 'a');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    DbStatement statement(m_Connection);
    ASSERT_TRUE(statement.Execute(
        "INSERT INTO tblSMSQueue (MobileNo, Message, SMSMessageType, RecordIndexNo) VALUES (?, ?, ?, ?)",
        {"+4915", text, 0, 1}))
        << statement.ErrorText();
    std::vector<DbRow> rows;
    ASSERT_TRUE(statement.Query("SELECT Message, Message, Status FROM tblSMSQueue", {},
                                {{DbType::kText}, {DbType::kText, 250}, {DbType::kInteger}}, rows))
        << statement.ErrorText();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].Text(), text);
    EXPECT_EQ(rows[0][1].Text(), text.substr(0, 250));
    EXPECT_EQ(rows[0][2].Int(), 0);  // the table's default

    // Read in pieces, a character that takes several bytes on the wire may straddle two of them.
    std::string high(10000, 'x');
    // The values cycle 1 to 255 (1 + i % 255): i = 254 gives 255 and i = 255 wraps to 1. No zero
    // byte appears, which SQLite's read would stop at.
    for (std::size_t i = 0; i < high.size(); ++i) {
        high[i] = static_cast<char>(1 + i % 255);
    }
    ASSERT_TRUE(statement.Execute("UPDATE tblSMSQueue SET Message = ?", {high})) << statement.ErrorText();
    ASSERT_TRUE(statement.Query("SELECT Message, Message FROM tblSMSQueue", {},
                                {{DbType::kText}, {DbType::kText, 250}}, rows))
        << statement.ErrorText();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].Text(), high);
    EXPECT_EQ(rows[0][1].Text(), high.substr(0, 250));
}

// A missing table must fail with the "[state] text" form and a non-empty SQLSTATE.
TEST_P(DbStatementTest, FailuresReportTheDriversDiagnostics) {
    DbStatement statement(m_Connection);
    EXPECT_FALSE(statement.Execute("INSERT INTO NoSuchTable (A) VALUES (?)", {1}));
    EXPECT_NE(statement.ErrorText().find("["), std::string::npos) << statement.ErrorText();
    EXPECT_FALSE(statement.SqlState().empty());
    // The handle stays usable after a failure, and a success clears the error.
    EXPECT_TRUE(statement.Execute("DELETE FROM Blocked WHERE Category = ?", {9})) << statement.ErrorText();
    // The delete touches no row yet succeeds, and RowCount reports 0.
    EXPECT_EQ(statement.RowCount(), 0);
    EXPECT_EQ(statement.ErrorText(), "");
}

// SQLite says why in its result code, which tells a database that cannot be written now (read-only,
// 8) from a statement it refuses (a constraint, 19); a success clears it.
TEST_P(DbStatementTest, SqliteFailuresCarryTheResultCode) {
    if (GetParam() != DbDialect::kSqlite) {
        GTEST_SKIP() << "SQLite's result codes";
    }
    DbStatement statement(m_Connection);
    ASSERT_TRUE(statement.Execute("CREATE TEMP TABLE Strict (A INTEGER NOT NULL)")) << statement.ErrorText();
    EXPECT_FALSE(statement.Execute("INSERT INTO Strict (A) VALUES (NULL)"));
    // An extended SQLite result code keeps its primary code in the low byte, so masking with 0xFF
    // compares the primary code alone.
    EXPECT_EQ(statement.NativeError() & 0xFF, 19) << statement.ErrorText();
    // With query_only on, every write on this connection is refused, which gives a read-only
    // failure without touching files.
    ASSERT_TRUE(statement.Execute("PRAGMA query_only = 1")) << statement.ErrorText();
    EXPECT_FALSE(statement.Execute("DELETE FROM Blocked"));
    EXPECT_EQ(statement.NativeError() & 0xFF, 8) << statement.ErrorText();
    EXPECT_TRUE(statement.Execute("PRAGMA query_only = 0")) << statement.ErrorText();
    EXPECT_EQ(statement.NativeError(), 0);
}

// Two handles on one connection each keep their own prepared statement, and running one does not
// disturb the other.
TEST_P(DbStatementTest, PreparedStatementRunsAgainWithNewValuesAndAfterAFailure) {
    DbStatement insert(m_Connection);
    DbStatement update(m_Connection);
    EXPECT_FALSE(insert.ExecutePrepared({1})) << "nothing prepared yet";
    ASSERT_TRUE(insert.Prepare(
        "INSERT INTO RequestMobile (RequestType, RequestId, RequestTime, DestMobile, Status, MessageCount) "
        "VALUES (?, ?, ?, ?, ?, 1)"))
        << insert.ErrorText();
    ASSERT_TRUE(update.Prepare(
        "UPDATE RequestMobile SET Status = ?, MessageCount = ? WHERE RequestType = ? AND RequestId = ? AND "
        "DestMobile = ?"))
        << update.ErrorText();
    const std::string tricky = "O'Brien\"; DROP TABLE RequestMobile; --";
    // Five inserts, R0 to R4, each with its own second (10:00:0i) and DestMobile suffix.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(insert.ExecutePrepared(
            {1, "R" + std::to_string(i), Stamp(10, 0, i), tricky + std::to_string(i), 1}))
            << insert.ErrorText();
        EXPECT_EQ(insert.RowCount(), 1);
    }
    // A failed run (a text where a number must go is refused by the column's check on some engines,
    // so take a sure failure: too few values) leaves the statement usable.
    EXPECT_FALSE(update.ExecutePrepared({0, 2, 1, "R1"}));
    // i takes 0, 2 and 4, so three rows get Status 0 and MessageCount 3, which the count below
    // expects.
    for (int i = 0; i < 5; i += 2) {
        ASSERT_TRUE(update.ExecutePrepared({0, 3, 1, "R" + std::to_string(i), tricky + std::to_string(i)}))
            << update.ErrorText();
        EXPECT_EQ(update.RowCount(), 1);
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM RequestMobile"), 5);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM RequestMobile WHERE Status = 0 AND MessageCount = 3"), 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM RequestMobile WHERE DestMobile = ?", {tricky + "4"}), 1);
    // A direct run on the handle replaces what was prepared.
    EXPECT_TRUE(update.Execute("DELETE FROM Blocked WHERE Category = ?", {9})) << update.ErrorText();
    EXPECT_FALSE(update.IsPrepared());
    EXPECT_FALSE(update.ExecutePrepared({0, 3, 1, "R0", tricky + "0"}));
}

// The connection keeps one prepared statement per distinct SQL text and drops them all on
// Disconnect.
TEST_P(DbStatementTest, ConnectionPreparesEachStatementOnceAndDropsThemWhenItDisconnects) {
    const std::string insert = "INSERT INTO Frequency (Content, ArrivalTime, ServiceCode) VALUES (?, ?, ?)";
    const std::string remove = "DELETE FROM Frequency WHERE ServiceCode = ?";
    std::string error;
    // ServiceCode runs 0, 1, 0, 1, so the delete of code 1 removes two rows and leaves 2; the two
    // distinct texts give a count of 2.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(m_Connection.ExecutePrepared(insert, {"T", Stamp(12, 0, i), i % 2}, &error)) << error;
    }
    ASSERT_TRUE(m_Connection.ExecutePrepared(remove, {1}, &error)) << error;
    EXPECT_EQ(m_Connection.PreparedStatementCount(), 2u);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Frequency"), 2);
    // A failed run reports the driver's words and drops its statement; the next run prepares afresh.
    EXPECT_FALSE(m_Connection.ExecutePrepared(insert, {"T"}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(m_Connection.PreparedStatementCount(), 1u);
    // A statement the driver refuses is not added to the cache, so the count stays at 1.
    EXPECT_FALSE(m_Connection.ExecutePrepared("INSERT INTO NoSuchTable (A) VALUES (?)", {1}, &error));
    EXPECT_NE(error.find("["), std::string::npos) << error;
    EXPECT_EQ(m_Connection.PreparedStatementCount(), 1u);
    // Statements of many threads on the shared connection all land.
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // 4 threads times 20 runs put in 80 rows with code 7, all through the shared cached insert.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                if (!m_Connection.ExecutePrepared(insert, {"P" + std::to_string(t), Stamp(13, 0, i), 7})) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Frequency WHERE ServiceCode = ?", {7}), 80);
    // After Disconnect the cache is empty and runs fail. Once the database is reopened, the delete
    // is prepared afresh and removes the 80 rows, leaving the earlier 2.
    m_Connection.Disconnect();
    EXPECT_EQ(m_Connection.PreparedStatementCount(), 0u);
    EXPECT_FALSE(m_Connection.ExecutePrepared(remove, {7}, &error));
    ASSERT_TRUE(m_Database.Open(m_Connection)) << m_Database.Error();
    ASSERT_TRUE(m_Connection.ExecutePrepared(remove, {7}, &error)) << error;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Frequency"), 2);
}

TEST_P(DbStatementTest, ConnectionRunsStatementsAsOneTransaction) {
    const std::string insert = "INSERT INTO Frequency (Content, ArrivalTime, ServiceCode) VALUES (?, ?, ?)";
    auto add = [&](int code) { return m_Connection.ExecutePrepared(insert, {"T", Stamp(12, 0, 0), code}); };
    // A second connection sees only what was committed.
    DbConnection other;
    ASSERT_TRUE(m_Database.Open(other)) << m_Database.Error();
    // seen reads through the second connection, so it counts only rows that have been committed.
    auto seen = [&](int code) {
        DbStatement statement(other);
        std::vector<DbRow> rows;
        EXPECT_TRUE(statement.Query("SELECT COUNT(*) FROM Frequency WHERE ServiceCode = ?", {code},
                                    {{DbType::kInteger}}, rows))
            << statement.ErrorText();
        return rows.size() == 1 ? rows[0][0].Int() : -1;
    };
    const struct {
        const char* name;
        int code;
        std::function<bool()> body;
        bool committed;
        long long kept;
    } cases[] = {
        {"both statements land", 1, [&] { return add(1) && add(1); }, true, 2},
        {"the body gives up after one", 2, [&] { return add(2) && false; }, false, 0},
        {"the second statement fails", 3,
         [&] {
             // The failing second statement makes the body return false, so the first add(3) is
             // rolled back as well.
             return add(3) && m_Connection.ExecutePrepared("INSERT INTO NoSuchTable (A) VALUES (?)", {1});
         },
         false, 0},
    };
    for (const auto& c : cases) {
        // RunAsOneTransaction returns whether it committed, and the count kept must match that for
        // each case.
        EXPECT_EQ(m_Connection.RunAsOneTransaction(c.body), c.committed) << c.name;
        EXPECT_EQ(seen(c.code), c.kept) << c.name;
    }
    // Each statement commits on its own again afterwards.
    ASSERT_TRUE(add(4));
    EXPECT_EQ(seen(4), 1);
    other.Disconnect();
    m_Connection.Disconnect();
    // On a connection that is not connected, the call fails even though the body would return
    // true.
    EXPECT_FALSE(m_Connection.RunAsOneTransaction([] { return true; })) << "not connected";
}

// 8 threads times 25 rows, each row through a fresh statement. Only thread t writes Content
// "T<t>", so right after its i-th insert that thread must count exactly i + 1 rows, and the total
// must be 200.
TEST_P(DbStatementTest, StatementsOfManyThreadsOnOneConnectionAllLand) {
    constexpr int kThreads = 8;
    constexpr int kRowsEach = 25;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRowsEach; ++i) {
                DbStatement statement(m_Connection);
                std::vector<DbRow> rows;
                if (!statement.Execute(
                        "INSERT INTO Frequency (Content, ArrivalTime, ServiceCode) VALUES (?, ?, ?)",
                        {"T" + std::to_string(t), Stamp(12, 0, i), t}) ||
                    !statement.Query("SELECT COUNT(*) FROM Frequency WHERE Content = ?",
                                     {"T" + std::to_string(t)}, {{DbType::kInteger}}, rows) ||
                    rows.size() != 1 || rows[0][0].Int() != i + 1) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Frequency"), kThreads * kRowsEach);
}

TEST_P(DbStatementTest, UnreadableStoredDateReadsAsNullNotAsADate) {
    if (GetParam() != DbDialect::kSqlite) {
        GTEST_SKIP() << "only SQLite stores a date column's text unchecked";
    }
    // The shell writes text the engine cannot read as a date; Query must turn that cell into NULL
    // and still succeed.
    ASSERT_TRUE(
        m_Database
            .ShellQuery(
                "INSERT INTO Frequency (Content, ArrivalTime, ServiceCode) VALUES ('A', 'not a date', 1)")
            .empty());
    DbStatement statement(m_Connection);
    std::vector<DbRow> rows;
    ASSERT_TRUE(statement.Query("SELECT ArrivalTime FROM Frequency", {}, {{DbType::kTimestamp}}, rows))
        << statement.ErrorText();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0][0].IsNull());
}

// Another session holds a table so that no other session can read or write it until it lets go.
void HoldTable(DbConnection& holder, DbDialect dialect, const std::string& table) {
    DbStatement statement(holder);
    // On SQLite, BEGIN EXCLUSIVE locks the whole database. On PostgreSQL, the table lock lasts
    // until the transaction ends, so BEGIN must come first.
    if (dialect == DbDialect::kSqlite) {
        ASSERT_TRUE(statement.Execute("BEGIN EXCLUSIVE")) << statement.ErrorText();
    } else {
        ASSERT_TRUE(statement.Execute("BEGIN")) << statement.ErrorText();
        ASSERT_TRUE(statement.Execute("LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE"))
            << statement.ErrorText();
    }
}

void ReleaseTable(DbConnection& holder) {
    DbStatement statement(holder);
    // Rolling back ends the holder's transaction, which releases the lock and discards nothing
    // else.
    EXPECT_TRUE(statement.Execute("ROLLBACK")) << statement.ErrorText();
}

// The SQLite data source waits 100 s on a locked database and PostgreSQL waits on a lock for as long
// as it is held: only the stop check's cancel ends these runs early.
TEST_P(DbStatementTest, StopCheckCancelsARunWaitingOnALockedTable) {
    struct Case {
        const char* name;
        bool query;
    };
    // Both a write and a read have to be cut short while they wait on the lock.
    const Case cases[] = {{"insert", false}, {"select", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbConnection holder;
        ASSERT_TRUE(m_Database.Open(holder)) << m_Database.Error();
        // Answers true once the run has been waiting for a few of the watcher's steps.
        std::atomic<int> asked{0};
        std::atomic<bool> counting{false};
        DbConnection worker;
        // The check stays false until counting is set, so calls during Open and HoldTable are not
        // counted. After that, the fifth call brings asked to 5 and returns true.
        worker.SetStopCheck([&] { return counting.load() && ++asked > 4; });
        ASSERT_TRUE(m_Database.Open(worker)) << m_Database.Error();
        HoldTable(holder, GetParam(), "Frequency");
        counting = true;
        const auto started = std::chrono::steady_clock::now();
        bool ran = false;
        bool stopped = false;
        {
            // The statement is made and destroyed inside this block, so its handle is gone before
            // the holder releases the lock.
            DbStatement statement(worker);
            std::vector<DbRow> rows;
            ran = c.query ? statement.Query("SELECT COUNT(*) FROM Frequency", {}, {{DbType::kInteger}}, rows)
                          : statement.Execute(
                                "INSERT INTO Frequency (Content, ArrivalTime, ServiceCode) VALUES (?, ?, ?)",
                                {"held", Stamp(1, 2, 3), 1});
            stopped = statement.WasStopped();
        }
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_FALSE(ran);
        EXPECT_TRUE(stopped);
        EXPECT_GT(asked.load(), 4);
        // Only a cancel can end the wait this early; a run left to wait out the lock would exceed
        // the bound.
        EXPECT_LT(waited, std::chrono::seconds(20));
        ReleaseTable(holder);
        // The cancelled insert must have left no row behind.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM Frequency WHERE Content = 'held'"), 0);
    }
}

TEST_P(DbStatementTest, RunAfterTheStopFailsWithoutRunningAndOthersAreUntouched) {
    std::atomic<bool> stop{false};
    // Each handle takes its copy of the connection's stop check when it is made, so the check is
    // set before the statement is constructed.
    m_Connection.SetStopCheck([&] { return stop.load(); });
    DbStatement statement(m_Connection);
    ASSERT_TRUE(
        statement.Execute("INSERT INTO Frequency (Content, ArrivalTime, ServiceCode) VALUES (?, ?, ?)",
                          {"before", Stamp(1, 2, 3), 1}))
        << statement.ErrorText();
    EXPECT_FALSE(statement.WasStopped());
    // Once the check answers true, the next run must fail at once and be marked as stopped.
    stop = true;
    EXPECT_FALSE(
        statement.Execute("INSERT INTO Frequency (Content, ArrivalTime, ServiceCode) VALUES (?, ?, ?)",
                          {"after", Stamp(1, 2, 3), 1}));
    EXPECT_TRUE(statement.WasStopped());
    // The stop is cleared again before Count, whose own statement on the same connection would
    // otherwise fail.
    stop = false;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Frequency"), 1);
}

// Each test runs once per dialect, and TestDatabase::Name gives each instance a readable suffix.
INSTANTIATE_TEST_SUITE_P(Engines, DbStatementTest,
                         ::testing::Values(DbDialect::kSqlite, DbDialect::kPostgreSql),
                         [](const auto& info) { return std::string(TestDatabase::Name(info.param)); });

// A connection that was never opened gives an unallocated handle; every run fails and leaves an
// error text.
TEST(DbStatementWithoutConnection, IsNotAllocatedAndFailsEveryRun) {
    DbConnection connection;
    DbStatement statement(connection);
    EXPECT_FALSE(statement.IsAllocated());
    EXPECT_FALSE(statement.Execute("SELECT 1"));
    std::vector<DbRow> rows;
    EXPECT_FALSE(statement.Query("SELECT 1", {}, {{DbType::kInteger}}, rows));
    EXPECT_FALSE(statement.ErrorText().empty());
}

// A dot is allowed, so schema-qualified names pass. Spaces, quotes, a semicolon, a hyphen, a
// leading digit, an empty name and bytes above 127 are all refused.
TEST(PlainIdentifier, AcceptsOnlyNamesThatCannotChangeAStatement) {
    const struct {
        const char* name;
        bool plain;
    } cases[] = {
        {"tblSMSQueue", true}, {"dbo.tblSMSQueue", true},
        {"inserttime", true},  {"_x1", true},
        {"", false},           {"1abc", false},
        {"a b", false},        {"a;DROP", false},
        {"a\"b", false},       {"a'b", false},
        {"a-b", false},        {"\xe9t\xe9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPlainIdentifier(c.name), c.plain) << c.name;
    }
}

}  // namespace

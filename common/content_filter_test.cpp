/*
 * Tests CContentFilter's normalisation on its own, then runs its database checks against both
 * SQLite and PostgreSQL through a parameterised fixture. The fixture fixes the wall clock at kNow
 * with a fake clock that tests can advance. It opens a test database for each dialect, skipping
 * when that database gives a skip reason, and seeds Frequency and Blocked directly so that window
 * edges and block lists are known. Tests read back the stored arrivals to show that every check
 * was counted, and they remove tables or the connection to show that failures let content pass.
 */
#include "common/content_filter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "common/db/db_statement.h"
#include "common/debug_log.h"
#include "common/registry_layout.h"
#include "platform/registry_store.h"
#include "testing/support/fake_clock.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

namespace {

// 2026-12-14 15:30:00 UTC
const WallTimePoint kNow = WallTimePoint(std::chrono::seconds(1797262200));

// The cases trace Normalise's rules: 300 letters stop at 255, blanks and punctuation alone give an
// empty string, digits stay, and bytes above 127 pass through unchanged beside upper-cased
// letters.
TEST(ContentFilterNormalise, DropsBlanksAndPunctuationKeeps255AndUpperCases) {
    const struct {
        const char* name;
        std::string text;
        std::string content;
    } cases[] = {
        {"comma and space", "buy, now", "BUYNOW"},
        {"run together", "BUYNOW", "BUYNOW"},
        {"twice with exclamations", "buy now! buy now!", "BUYNOWBUYNOW"},
        {"300 letters", std::string(300, 'a'), std::string(255, 'A')},
        {"punctuation only", "!?,.;: \t\r\n--", ""},
        {"bytes above 127 kept as they are", "caf\xe9 \xe9t\xe9", "CAF\xe9\xe9T\xe9"},
        {"digits kept", "call 0800-123", "CALL0800123"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CContentFilter::Normalise(c.text), c.content) << c.name;
    }
}

class ContentFilterTest : public ::testing::TestWithParam<DbDialect> {
protected:
    // m_Clock is declared before m_UseClock, so it is built first and exists when m_UseClock takes
    // it; WindowsMoveWithTheClock shows that the filter reads this fake time.
    ContentFilterTest() : m_Clock(FakeClock::kWaitsRunOut, kNow), m_UseClock(m_Clock) {}

    void SetUp() override {
        if (!m_Database.SkipReason().empty()) {
            GTEST_SKIP() << m_Database.SkipReason();
        }
        ASSERT_TRUE(m_Database.Open(m_Connection)) << m_Database.Error();
    }

    void AddArrival(const std::string& content, WallTimePoint when, int service) {
        DbStatement statement(m_Connection);
        ASSERT_TRUE(
            statement.Execute("INSERT INTO Frequency (Content, ArrivalTime, ServiceCode) VALUES (?, ?, ?)",
                              {content, LocalTimestamp(when), service}))
            << statement.ErrorText();
    }

    void AddBlocked(const std::string& content, int category) {
        DbStatement statement(m_Connection);
        ASSERT_TRUE(
            statement.Execute("INSERT INTO Blocked (Content, Category) VALUES (?, ?)", {content, category}))
            << statement.ErrorText();
    }

    // Rows come back as "content|service|count" lines ordered by content, so "WINAPRIZE|2|11"
    // means eleven stored arrivals of that content under service 2.
    std::vector<std::string> Counted() const {
        return m_Database.ShellQuery(
            "SELECT Content, ServiceCode, COUNT(*) FROM Frequency GROUP BY Content, "
            "ServiceCode ORDER BY Content");
    }

    TempHome m_Home;
    FakeClock m_Clock;
    ScopedClock m_UseClock;
    TestDatabase m_Database{GetParam()};
    DbConnection m_Connection;
};

// Window A's default limit is 10: arrivals one to ten see counts 0 to 9 and pass, the eleventh
// sees 10 and is refused, and since every arrival is stored the total reaches 11.
TEST_P(ContentFilterTest, TenPassTheEleventhIsRefusedAndAllElevenAreCounted) {
    CContentFilter filter(&m_Connection);
    filter.SetServiceCode(2);
    for (int i = 1; i <= 10; ++i) {
        EXPECT_TRUE(filter.CheckFrequency("Win a prize", true)) << "arrival " << i;
    }
    EXPECT_FALSE(filter.CheckFrequency("Win a prize", true));
    EXPECT_EQ(Counted(), std::vector<std::string>{"WINAPRIZE|2|11"});
}

// "buy, now" and "BUYNOW" both normalise to BUYNOW, so with a limit of 1 the second sees one row
// and is refused; "!!!" normalises to an empty content that has no rows yet, so it passes.
TEST_P(ContentFilterTest, PunctuationAndCaseDoNotMakeNewContent) {
    CContentFilter filter(&m_Connection);
    filter.SetServiceCode(2);
    filter.SetRepeatCountA(1);
    EXPECT_TRUE(filter.CheckFrequency("buy, now", true));
    EXPECT_FALSE(filter.CheckFrequency("BUYNOW", true));
    EXPECT_EQ(filter.Content(), "BUYNOW");
    EXPECT_TRUE(filter.CheckFrequency("!!!", true));  // counted under the empty content
    EXPECT_EQ(Counted(), (std::vector<std::string>{"|2|1", "BUYNOW|2|2"}));
}

// No service code is set, so both rows carry 0; the two texts share their first 255 characters and
// are counted as one content.
TEST_P(ContentFilterTest, LongTextIsCountedByItsFirst255Characters) {
    CContentFilter filter(&m_Connection);
    filter.SetRepeatCountA(1);
    EXPECT_TRUE(filter.CheckFrequency(std::string(300, 'x'), true));
    EXPECT_FALSE(filter.CheckFrequency(std::string(255, 'x') + "different tail", true));
    EXPECT_EQ(Counted(), std::vector<std::string>{std::string(255, 'X') + "|0|2"});
}

// With a limit of 0, the count of 0 already fails 0 < 0, yet the arrival is still stored.
TEST_P(ContentFilterTest, LimitZeroRefusesEverythingButStillCounts) {
    CContentFilter filter(&m_Connection);
    filter.SetRepeatCountB(0);
    EXPECT_FALSE(filter.CheckFrequency("hello", false));
    EXPECT_EQ(Counted(), std::vector<std::string>{"HELLO|0|1"});
}

// With a 600-second window the start is kNow minus 600. ArrivalTime >= start takes the row exactly
// there, so "at start" is refused; the row one second earlier is outside the window, and a service
// 3 row does not count for service 2.
TEST_P(ContentFilterTest, ArrivalExactlyAtTheWindowsStartCountsOneBeforeDoesNot) {
    CContentFilter filter(&m_Connection);
    filter.SetServiceCode(2);
    filter.SetRepeatCountA(1);
    filter.SetRepeatPeriodA(600);
    AddArrival("ATSTART", kNow - std::chrono::seconds(600), 2);
    AddArrival("BEFORESTART", kNow - std::chrono::seconds(601), 2);
    AddArrival("OTHERSERVICE", kNow, 3);
    EXPECT_FALSE(filter.CheckFrequency("at start", true));
    EXPECT_TRUE(filter.CheckFrequency("before start", true));
    EXPECT_TRUE(filter.CheckFrequency("other service", true));
}

// The first ping is stored at time T. At T+60 the start is T, so that row counts and the second
// ping is refused, though it is still stored. At T+121 the start is T+61, past both rows, so the
// third ping passes.
TEST_P(ContentFilterTest, WindowsMoveWithTheClock) {
    CContentFilter filter(&m_Connection);
    filter.SetRepeatCountB(1);
    filter.SetRepeatPeriodB(60);
    EXPECT_TRUE(filter.CheckFrequency("ping", false));
    m_Clock.Advance(std::chrono::seconds(60));
    EXPECT_FALSE(filter.CheckFrequency("ping", false));  // the first is exactly at the start
    m_Clock.Advance(std::chrono::seconds(61));
    EXPECT_TRUE(filter.CheckFrequency("ping", false));  // both earlier ones are out
}

// IsBlocked compares the whole text within one category, so a change of case or the other category
// misses. ContainsBlocked lower-cases both sides and finds the entry inside a longer text.
TEST_P(ContentFilterTest, BlockListMatchesTheExactTextOfItsCategory) {
    AddBlocked("Spam offer", kBlockedContent);
    AddBlocked("bad@example.org", kBlockedSender);
    AddBlocked(std::string(255, 'z'), kBlockedContent);
    CContentFilter filter(&m_Connection);
    const struct {
        const char* name;
        std::string text;
        int category;
        bool blocked;
    } cases[] = {
        {"listed content", "Spam offer", kBlockedContent, true},
        {"other case", "spam offer", kBlockedContent, false},
        {"listed under the other category", "Spam offer", kBlockedSender, false},
        {"listed sender", "bad@example.org", kBlockedSender, true},
        {"first 255 characters listed", std::string(300, 'z'), kBlockedContent, true},
        {"not listed", "hello", kBlockedContent, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filter.IsBlocked(c.text, c.category), c.blocked) << c.name;
    }
    EXPECT_TRUE(filter.ContainsBlocked("Great SPAM OFFER today", kBlockedContent));
    EXPECT_FALSE(filter.ContainsBlocked("Great offer today", kBlockedContent));
}

// The value's digits end each subject so that bytes Normalise drops, such as a blank or a comma,
// still give distinct contents; without them a later byte would meet the stored count of an
// earlier one.
TEST_P(ContentFilterTest, SendersAndSubjectsHoldingAnyByteAreBlockedAndCounted) {
    // A byte the database could not take would fail the statements, and the checks fail open.
    for (int value = 0; value < 256; ++value) {
        AddBlocked("x" + std::string(1, static_cast<char>(value)) + "@example.org", kBlockedSender);
    }
    CContentFilter filter(&m_Connection);
    filter.SetRepeatCountB(1);
    for (int value = 0; value < 256; ++value) {
        const std::string byte(1, static_cast<char>(value));
        EXPECT_TRUE(filter.IsBlocked("x" + byte + "@example.org", kBlockedSender)) << "byte " << value;
        EXPECT_FALSE(filter.IsBlocked("y" + byte + "@example.org", kBlockedSender)) << "byte " << value;
        const std::string subject = "Win" + byte + byte + "now" + std::to_string(value);
        EXPECT_TRUE(filter.CheckFrequency(subject, false)) << "byte " << value;
        EXPECT_FALSE(filter.CheckFrequency(subject, false)) << "repeat of byte " << value;
    }
}

// Dropping both tables makes every statement fail. A limit of 0 would refuse any arrival if the
// count ran, so a true answer shows the failure let it pass. The log must then hold a line for
// each of the four steps.
TEST_P(ContentFilterTest, AFailedStatementIsLoggedAsAnErrorAndTheContentPasses) {
    const std::string key = std::string(RegistryLayout::kRoot) + "\\Debug Logs\\Hollinbrake";
    ASSERT_EQ(RegistryStore::CreateKey(key), kRegistrySuccess);
    std::filesystem::create_directories(m_Home.Path() + "/logs");
    ASSERT_EQ(RegistryStore::WriteString(key, "LogDir", m_Home.Path() + "/logs"), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteDword(key, "LoggingLevel", 1), kRegistrySuccess);
    CDebugLog log;
    log.Open(RegistryLayout::kRoot, "Hollinbrake");
    ASSERT_TRUE(log.IsOpen());
    ASSERT_TRUE(DbStatement(m_Connection).Execute("DROP TABLE Frequency"));
    ASSERT_TRUE(DbStatement(m_Connection).Execute("DROP TABLE Blocked"));

    CContentFilter filter(&m_Connection, &log);
    filter.SetRepeatCountB(0);
    EXPECT_TRUE(filter.CheckFrequency("spam", false));
    EXPECT_FALSE(filter.IsBlocked("spam", kBlockedContent));
    EXPECT_FALSE(filter.ContainsBlocked("spam", kBlockedContent));
    const std::string text = TempHome::Read(log.LogFilePath());
    for (const char* step : {"repeat count", "arrival insert", "block list check", "block list read"}) {
        const std::string line = std::string("Error: content filter ") + step + " failed";
        EXPECT_NE(text.find(line), std::string::npos) << line << " in:\n" << text;
    }
    std::string lower = text;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_NE(lower.find("frequency"), std::string::npos) << "the driver's reason names the table";
}

// This connection is never opened, and a null connection is tried as well; a limit of 0 again
// shows the pass comes from the missing database. Counted reads through the fixture's own
// connection and shows that no row was written.
TEST_P(ContentFilterTest, DatabaseDownLetsEverythingPassAndWritesNoRow) {
    DbConnection down;
    CContentFilter filter(&down);
    filter.SetRepeatCountA(0);
    EXPECT_TRUE(filter.CheckFrequency("anything", true));
    EXPECT_FALSE(filter.IsBlocked("anything", kBlockedContent));
    EXPECT_FALSE(filter.ContainsBlocked("anything", kBlockedContent));
    EXPECT_TRUE(CContentFilter(nullptr).CheckFrequency("anything", true));
    EXPECT_TRUE(Counted().empty());
}

// Each TEST_P runs once per dialect, and TestDatabase::Name gives each run its name, so a failure
// shows which engine it came from.
INSTANTIATE_TEST_SUITE_P(Engines, ContentFilterTest,
                         ::testing::Values(DbDialect::kSqlite, DbDialect::kPostgreSql),
                         [](const auto& info) { return std::string(TestDatabase::Name(info.param)); });

}  // namespace

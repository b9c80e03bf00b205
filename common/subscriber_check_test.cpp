/*
 * Checks CSubscriberCheck::IsSmsEnabled against a real SubscriberMaster table, once for SQLite and
 * once for PostgreSQL. The fixture seeds three numbers with SMSEnabled 1, 0 and 5. Each test sets
 * the process-wide m_bCheckSubscriber switch, and TearDown puts back the value the fixture found,
 * so one test's setting does not leak into the next.
 */
#include "common/subscriber_check.h"

#include <gtest/gtest.h>

#include "common/db/db_statement.h"
#include "common/vantrell_settings.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

namespace {

class SubscriberCheckTest : public ::testing::TestWithParam<DbDialect> {
protected:
    void SetUp() override {
        // A non-empty skip reason from TestDatabase skips the test instead of failing it.
        if (!m_Database.SkipReason().empty()) {
            GTEST_SKIP() << m_Database.SkipReason();
        }
        ASSERT_TRUE(m_Database.Open(m_Connection)) << m_Database.Error();
        DbStatement statement(m_Connection);
        for (const auto& [number, enabled] :
             {std::pair{"+4915100", 1}, std::pair{"+4915200", 0}, std::pair{"+4915300", 5}}) {
            ASSERT_TRUE(statement.Execute(
                "INSERT INTO SubscriberMaster (MobileNumber, SMSEnabled) VALUES (?, ?)", {number, enabled}))
                << statement.ErrorText();
        }
    }
    void TearDown() override { AppSettings().m_bCheckSubscriber = m_OldCheck; }

    TempHome m_Home;
    TestDatabase m_Database{GetParam()};
    DbConnection m_Connection;
    // Captured when the fixture is built, before any test body changes the switch, so TearDown can
    // restore it.
    DWORD m_OldCheck = AppSettings().m_bCheckSubscriber;
};

TEST_P(SubscriberCheckTest, AnswersFromTheSubscriberTableWhenSwitchedOn) {
    AppSettings().m_bCheckSubscriber = 1;
    // The number with a quote in it simply matches no row and answers 0, because it is passed as a
    // bound parameter and not pasted into the query text.
    const struct {
        const char* name;
        const char* number;
        int answer;
    } cases[] = {
        {"enabled", "+4915100", 1}, {"disabled", "+4915200", -1}, {"any other value enables", "+4915300", 1},
        {"missing", "+4915999", 0}, {"empty number", "", 0},      {"quote in the number", "+49'15", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CSubscriberCheck::IsSmsEnabled(&m_Connection, c.number, 0), c.answer) << c.name;
    }
    // A connection that was never opened stands for a failed database and answers 0, just like a
    // null one.
    DbConnection down;
    EXPECT_EQ(CSubscriberCheck::IsSmsEnabled(&down, "+4915100", 0), 0);
    EXPECT_EQ(CSubscriberCheck::IsSmsEnabled(nullptr, "+4915100", 0), 0);
}

TEST_P(SubscriberCheckTest, SwitchedOffEveryNumberIsEnabled) {
    AppSettings().m_bCheckSubscriber = 0;
    // With the switch off, a missing number, a disabled one, an empty one and a null connection
    // all answer 1.
    EXPECT_EQ(CSubscriberCheck::IsSmsEnabled(&m_Connection, "+4915999", 0), 1);
    EXPECT_EQ(CSubscriberCheck::IsSmsEnabled(&m_Connection, "+4915200", 0), 1);
    EXPECT_EQ(CSubscriberCheck::IsSmsEnabled(&m_Connection, "", 0), 1);
    EXPECT_EQ(CSubscriberCheck::IsSmsEnabled(nullptr, "", 0), 1);
}

// The name generator turns each dialect into the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, SubscriberCheckTest,
                         ::testing::Values(DbDialect::kSqlite, DbDialect::kPostgreSql),
                         [](const auto& info) { return std::string(TestDatabase::Name(info.param)); });

}  // namespace

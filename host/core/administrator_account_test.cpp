// administrator_account_test.cpp: the administrator row is read back in clear and replaced in one
// transaction; empty or over-long logins are refused.
#include "host/core/administrator_account.h"

#include <gtest/gtest.h>

#include "common/db/db_statement.h"
#include "host/core/login_verify.h"
#include "host/core/password_scrambler.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

namespace {

// Each test runs once on SQLite and once on PostgreSQL. Each starts with one console user, "clerk"
// (IsAdmin 0), so the tests can show that replacing the administrator leaves other rows alone.
class AdministratorAccountTest : public ::testing::TestWithParam<DbDialect> {
protected:
    void SetUp() override {
        // A non-empty SkipReason means this engine cannot be used here, so the test is skipped
        // rather than failed.
        if (!m_Database.SkipReason().empty()) {
            GTEST_SKIP() << m_Database.SkipReason();
        }
        ASSERT_TRUE(m_Database.Open(m_Connection)) << m_Database.Error();
        DbStatement statement(m_Connection);
        ASSERT_TRUE(
            statement.Execute("INSERT INTO Administrators (UserId, Passwd, IsAdmin) VALUES (?, ?, ?)",
                              {DbValue("clerk"), DbValue(EncryptPassword("clerk", "counter")), DbValue(0)}));
    }
    // Every row of the table as "UserId|IsAdmin", sorted by UserId.
    std::vector<std::string> Rows() {
        return m_Database.ShellQuery("SELECT UserId, IsAdmin FROM Administrators ORDER BY UserId");
    }

    TempHome m_Home;
    TestDatabase m_Database{GetParam()};
    DbConnection m_Connection;
};

// Replacing twice leaves exactly one IsAdmin 1 row. Login and password are case-sensitive: only
// the pair stored last passes Verify, and the earlier spelling is refused.
TEST_P(AdministratorAccountTest, ReplacingKeepsTheUsersAndTheNewLoginWorks) {
    std::string error;
    ASSERT_TRUE(ReplaceAdministratorRow(m_Connection, "chief", "Boss2026", error)) << error;
    ASSERT_TRUE(ReplaceAdministratorRow(m_Connection, "Chief", "boss2026", error)) << error;
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Chief|1", "clerk|0"}));
    std::string login, password;
    ASSERT_TRUE(ReadAdministratorRow(m_Connection, login, password, error)) << error;
    EXPECT_EQ(login, "Chief");
    EXPECT_EQ(password, "boss2026");
    EXPECT_EQ(Verify(&m_Connection, "Chief", "boss2026"), kVerifyAdministrator);
    EXPECT_EQ(Verify(&m_Connection, "chief", "Boss2026"), kVerifyInvalid);
}

// A valid administrator is stored first. Every refused case must then give a message and leave
// that row in place. The cases cover empty and blank values, one character over each box limit,
// and longer inputs.
TEST_P(AdministratorAccountTest, EmptyOrOverLongLoginsAreRefusedAndTheRowStays) {
    std::string error;
    ASSERT_TRUE(ReplaceAdministratorRow(m_Connection, "chief", "Boss2026", error)) << error;
    const struct {
        const char* name;
        std::string login, password;
    } cases[] = {
        {"empty login", "", "pw"},
        {"blank login", "   ", "pw"},
        {"empty password", "chief", ""},
        {"login of 65 characters", std::string(65, 'a'), "pw"},
        {"login of 31 characters, one more than the login box takes", std::string(31, 'a'), "pw"},
        {"password of 16 characters, one more than the login box takes", "chief", std::string(16, 'p')},
        {"password of 17 characters", "chief", "Seventeen-chars-1"},
        {"scrambled text beyond 128 characters", "chief", std::string(70, 'p')},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ReplaceAdministratorRow(m_Connection, c.login, c.password, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    EXPECT_EQ(Rows(), (std::vector<std::string>{"chief|1", "clerk|0"}));
}

// Exactly 30 login characters and 15 password characters pass every check, including the scrambled
// length, and the pair logs in.
TEST_P(AdministratorAccountTest, TheLongestLoginAndPasswordTheLoginBoxTakesAreStoredAndLogIn) {
    std::string error;
    const std::string login(30, 'L');
    const std::string password = "Fifteen-chars-1";
    ASSERT_EQ(password.size(), 15u);
    ASSERT_TRUE(ReplaceAdministratorRow(m_Connection, login, password, error)) << error;
    EXPECT_EQ(Verify(&m_Connection, login, password), kVerifyAdministrator);
}

// The trigger aborts the insert after the delete has already run inside the transaction, so only
// the rollback can bring "chief" back.
TEST_P(AdministratorAccountTest, AFailedInsertKeepsTheOldAdministrator) {
    if (GetParam() != DbDialect::kSqlite) {
        GTEST_SKIP() << "the refusing trigger is written for SQLite";
    }
    std::string error;
    ASSERT_TRUE(ReplaceAdministratorRow(m_Connection, "chief", "Boss2026", error)) << error;
    DbStatement trigger(m_Connection);
    ASSERT_TRUE(
        trigger.Execute("CREATE TRIGGER refuse BEFORE INSERT ON Administrators WHEN NEW.UserId = 'refused' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"))
        << trigger.ErrorText();
    EXPECT_FALSE(ReplaceAdministratorRow(m_Connection, "refused", "pw", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"chief|1", "clerk|0"}));
    EXPECT_EQ(Verify(&m_Connection, "chief", "Boss2026"), kVerifyAdministrator);  // autocommit is back
}

// A default-constructed connection is not connected, so both functions fail before making any
// statement.
TEST_P(AdministratorAccountTest, NoConnectionIsAFailure) {
    DbConnection unconnected;
    std::string error, login, password;
    EXPECT_FALSE(ReplaceAdministratorRow(unconnected, "chief", "pw", error));
    EXPECT_FALSE(ReadAdministratorRow(unconnected, login, password, error));
}

// The name generator labels each instantiation with the engine's name.
INSTANTIATE_TEST_SUITE_P(Engines, AdministratorAccountTest,
                         ::testing::Values(DbDialect::kSqlite, DbDialect::kPostgreSql),
                         [](const auto& info) { return std::string(TestDatabase::Name(info.param)); });

}  // namespace

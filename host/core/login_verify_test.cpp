/*
 * Runs the login check against both SQLite and PostgreSQL through one parameterized fixture. Each
 * test opens a test database, or is skipped when that engine is unavailable. AddUser fills
 * Administrators and scrambles each password with EncryptPassword, so Verify's unscrambling gets
 * the typed password back.
 */
#include "host/core/login_verify.h"

#include <gtest/gtest.h>

#include "common/db/db_statement.h"
#include "host/core/password_scrambler.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

namespace {

class LoginVerifyTest : public ::testing::TestWithParam<DbDialect> {
protected:
    void SetUp() override {
        // A non-empty skip reason means the engine cannot be used here, so the test is skipped
        // rather than failed.
        if (!m_Database.SkipReason().empty()) {
            GTEST_SKIP() << m_Database.SkipReason();
        }
        ASSERT_TRUE(m_Database.Open(m_Connection)) << m_Database.Error();
    }
    void AddUser(const std::string& id, const std::string& password, int is_admin) {
        DbStatement statement(m_Connection);
        ASSERT_TRUE(
            statement.Execute("INSERT INTO Administrators (UserId, Passwd, IsAdmin) VALUES (?, ?, ?)",
                              {DbValue(id), DbValue(EncryptPassword(id, password)), DbValue(is_admin)}))
            << statement.ErrorText();
    }

    // Declared before m_Database, so it is constructed first and destroyed last.
    TempHome m_Home;
    TestDatabase m_Database{GetParam()};
    DbConnection m_Connection;
};

TEST_P(LoginVerifyTest, RolesFromTheAdministratorsTable) {
    AddUser("clerk", "counter", 0);
    AddUser("chief", "Boss2026", 1);
    // IsAdmin 5 checks that any nonzero value, not only 1, gives the administrator role.
    AddUser("root5", "five", 5);
    // An id longer than its password checks that the unscrambling does not depend on their lengths
    // matching.
    AddUser("a.long.login.name", "pw", 0);
    const struct {
        const char* name;
        const char* id;
        const char* password;
        std::int32_t role;
    } cases[] = {
        {"user", "clerk", "counter", kVerifyUser},
        {"administrator", "chief", "Boss2026", kVerifyAdministrator},
        {"IsAdmin 5 is an administrator", "root5", "five", kVerifyAdministrator},
        {"id longer than its password", "a.long.login.name", "pw", kVerifyUser},
        {"wrong password", "clerk", "Counter", kVerifyInvalid},
        {"password with a blank added", "clerk", "counter ", kVerifyInvalid},
        {"unknown id", "nobody", "counter", kVerifyInvalid},
        {"id with blanks matches only as typed", " clerk", "counter", kVerifyInvalid},
        {"quote in the id is only data", "clerk' OR '1'='1", "counter", kVerifyInvalid},
        {"empty entries", "", "", kVerifyInvalid},
    };
    // Each case is named in the failure message, so a failing row of the table is easy to find.
    for (const auto& c : cases) {
        EXPECT_EQ(Verify(&m_Connection, c.id, c.password), c.role) << c.name;
    }
}

TEST_P(LoginVerifyTest, NoConnectionOrNoTableIsInvalid) {
    EXPECT_EQ(Verify(nullptr, "clerk", "counter"), kVerifyInvalid);
    // A connection that was never opened fails the connection check before any statement is made.
    DbConnection closed;
    EXPECT_EQ(Verify(&closed, "clerk", "counter"), kVerifyInvalid);
    DbStatement drop(m_Connection);
    // Without the table the query itself fails, and Verify reports that as invalid too.
    ASSERT_TRUE(drop.Execute("DROP TABLE Administrators"));
    EXPECT_EQ(Verify(&m_Connection, "clerk", "counter"), kVerifyInvalid);
}

// The name generator gives each instance its engine's name instead of a number.
INSTANTIATE_TEST_SUITE_P(Engines, LoginVerifyTest,
                         ::testing::Values(DbDialect::kSqlite, DbDialect::kPostgreSql),
                         [](const auto& info) { return std::string(TestDatabase::Name(info.param)); });

}  // namespace

// admin_settings_page_model_test.cpp: what the administrator page loads and writes, in the registry
// and in the administrator row.
#include "host/console/admin_settings_page_model.h"

#include "common/db/db_statement.h"
#include "common/vantrell_settings.h"
#include "host/console/config_sheet_test_support.h"
#include "host/core/administrator_account.h"
#include "host/core/login_verify.h"
#include "testing/support/test_database.h"

namespace {

class AdminSettingsPageModelTest : public ConfigPageTest {
protected:
    // Each test starts with the seeded administrator row, administrator and daemon addresses that
    // differ only in letter case, NotifyAllErrors 0, and a host copy of the administrator address
    // equal to the stored one.
    void SetUp() override {
        ASSERT_TRUE(m_Database.Open(m_Connection)) << m_Database.Error();
        std::string error;
        ASSERT_TRUE(ReplaceAdministratorRow(m_Connection, "chief", "Boss2026", error)) << error;
        SeedString("System", "Administrator", "admin@example.org");
        SeedString("System", "VantrellDeamon", "ADMIN@example.org");
        SeedDword("System", "NotifyAllErrors", 0);
        AppSettings().m_strAdministrator = "admin@example.org";
    }
    // The UserId of every row marked IsAdmin.
    std::vector<std::string> AdminRows() {
        return m_Database.ShellQuery("SELECT UserId FROM Administrators WHERE IsAdmin = 1");
    }

    TestDatabase m_Database{DbDialect::kSqlite};
    DbConnection m_Connection;
    CAdminSettingsPageModel m_Model{&m_Connection};
};

TEST_F(AdminSettingsPageModelTest, ADaemonEqualToTheAdministratorShowsEmptyAndIsStoredAsTheAdministrator) {
    m_Model.Load();
    EXPECT_TRUE(m_Model.m_bUseAdministrator);
    EXPECT_EQ(m_Model.m_strDaemon, "");
    EXPECT_EQ(m_Model.m_strLogin, "chief");
    EXPECT_EQ(m_Model.m_strPassword, "Boss2026");
    ASSERT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_TRUE(m_Model.Journal().empty());  // equal without regard to case: nothing to write
    // The host's daemon copy takes the administrator's address in the administrator's own
    // spelling, because a ticked box stores that address.
    EXPECT_EQ(AppSettings().m_strVantrellDeamon, "admin@example.org");
}

TEST_F(AdminSettingsPageModelTest, AnUnchangedApplyLeavesTheAdministratorRowAlone) {
    m_Model.Load();
    // The trigger aborts any delete on Administrators. With the login unchanged, Apply must still
    // succeed and tell nothing.
    DbStatement trigger(m_Connection);
    ASSERT_TRUE(
        trigger.Execute("CREATE TRIGGER refuse BEFORE DELETE ON Administrators "
                        "BEGIN SELECT RAISE(ABORT, 'the row was touched'); END"));
    EXPECT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_TRUE(m_Prompt.m_Told.empty());
}

TEST_F(AdminSettingsPageModelTest, APasswordChangedOnlyInLetterCaseIsStored) {
    m_Model.Load();
    // Only the letter case changes, which Apply treats as a new password. Afterwards only the new
    // spelling verifies.
    m_Model.m_strPassword = "boss2026";
    ASSERT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_EQ(Verify(&m_Connection, "chief", "boss2026"), kVerifyAdministrator);
    EXPECT_EQ(Verify(&m_Connection, "chief", "Boss2026"), kVerifyInvalid);
}

TEST_F(AdminSettingsPageModelTest, AnEmptyLoginOrPasswordIsRefusedAndTheRowStays) {
    const struct {
        const char* login;
        const char* password;
        const char* message;
    } cases[] = {
        {"", "Boss2026", "Vantrell Message: Please enter the administrator's login."},
        {"chief", "", "Vantrell Message: Please enter the administrator's password."},
    };
    for (const auto& c : cases) {
        // A fresh model for each case, so one case's refused values do not carry into the next.
        CAdminSettingsPageModel model(&m_Connection);
        model.Load();
        // A changed address alongside a bad login shows that the refusal comes before any registry
        // write: the journal stays empty and the stored address is unchanged.
        model.m_strAdministrator = "other@example.org";
        model.m_strLogin = c.login;
        model.m_strPassword = c.password;
        SheetRecordingPrompt prompt;
        EXPECT_FALSE(model.Apply(prompt));
        EXPECT_EQ(prompt.m_Told, (std::vector<std::string>{c.message}));
        EXPECT_TRUE(model.Journal().empty());
    }
    EXPECT_EQ(AdminRows(), (std::vector<std::string>{"chief"}));
    EXPECT_EQ(StoredString("System", "Administrator"), "admin@example.org");
}

TEST_F(AdminSettingsPageModelTest, ANewDaemonAddressAndLoginAreStoredAndTheHostCopiesFollow) {
    m_Model.Load();
    // Unticks the box, sets a separate daemon address, turns notify-all on and renames the login.
    // The password stays the seeded one and must verify under the new name.
    m_Model.m_bUseAdministrator = false;
    m_Model.m_strDaemon = "errors@example.org";
    m_Model.m_bNotifyAll = true;
    m_Model.m_strLogin = "boss";
    ASSERT_TRUE(m_Model.Apply(m_Prompt));
    // The journal lists only the two registry values that changed. The administrator address
    // equals the host copy and is not written.
    EXPECT_EQ(m_Model.Journal(), (std::vector<std::string>{"System\\NotifyAllErrors=1",
                                                           "System\\VantrellDeamon=errors@example.org"}));
    EXPECT_EQ(AppSettings().m_strVantrellDeamon, "errors@example.org");
    EXPECT_EQ(AdminRows(), (std::vector<std::string>{"boss"}));
    EXPECT_EQ(Verify(&m_Connection, "boss", "Boss2026"), kVerifyAdministrator);
}

TEST_F(AdminSettingsPageModelTest, AFailedRowReplacementIsReportedAndKeepsThePageOpen) {
    m_Model.Load();
    DbStatement trigger(m_Connection);
    // Aborting inserts into Administrators makes the row replacement fail, so the old login must
    // still verify.
    ASSERT_TRUE(
        trigger.Execute("CREATE TRIGGER refuse BEFORE INSERT ON Administrators "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    m_Model.m_strPassword = "new-password";
    EXPECT_FALSE(m_Model.Apply(m_Prompt));
    ASSERT_EQ(m_Prompt.m_Told.size(), 1u);
    EXPECT_NE(m_Prompt.m_Told[0].find("could not be stored"), std::string::npos);
    EXPECT_EQ(Verify(&m_Connection, "chief", "Boss2026"), kVerifyAdministrator);
}

TEST_F(AdminSettingsPageModelTest, WithoutADatabaseOnlyALoginChangeIsRefused) {
    // With a null connection, Load leaves the login empty. An address change still applies,
    // because the login did not change.
    CAdminSettingsPageModel model(nullptr);
    model.Load();
    model.m_strAdministrator = "new@example.org";
    EXPECT_TRUE(model.Apply(m_Prompt));
    EXPECT_EQ(StoredString("System", "Administrator"), "new@example.org");
    model.m_strLogin = "boss";
    model.m_strPassword = "pw";
    // The login now differs from the empty stored one, so Apply needs the database and refuses.
    EXPECT_FALSE(model.Apply(m_Prompt));
    // The first Apply told nothing, so the single message is this refusal.
    ASSERT_EQ(m_Prompt.m_Told.size(), 1u);
    EXPECT_NE(m_Prompt.m_Told[0].find("not connected"), std::string::npos);
}

}  // namespace

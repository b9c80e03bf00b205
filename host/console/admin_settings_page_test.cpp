// admin_settings_page_test.cpp: the administrator page offscreen: an emptied password is refused by
// message and the sheet stays open; a new password is stored for the next login.
#include "host/console/admin_settings_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "common/vantrell_settings.h"
#include "host/console/config_sheet_test_support.h"
#include "host/core/administrator_account.h"
#include "host/core/login_verify.h"
#include "host/gui/gui_test_support.h"
#include "testing/support/test_database.h"

namespace {

// The steps run in order on one sheet: an emptied password, then two refused texts, each applied
// with Apply, then a valid password confirmed with OK. The old login must verify after every
// refused step.
TEST_F(ConfigPageTest, AdminPageRefusesAnEmptyPasswordAndStoresANewOne) {
    GuiApplication();
    TestDatabase database(DbDialect::kSqlite);
    DbConnection connection;
    ASSERT_TRUE(database.Open(connection)) << database.Error();
    std::string error;
    // The row "chief"/"Boss2026" is the baseline that Verify checks after each refused apply.
    // Without it, those expectations could not tell a refusal from a failed store.
    ASSERT_TRUE(ReplaceAdministratorRow(connection, "chief", "Boss2026", error)) << error;
    SeedString("System", "Administrator", "admin@example.org");
    SeedString("System", "VantrellDeamon", "errors@example.org");

    CConfigSheet sheet(&m_Prompt);
    sheet.AddPage(new CAdminSettingsPage(&connection));
    sheet.show();
    // The sheet loads its current page when it is shown, so the fields are looked up only once it
    // is visible.
    ASSERT_TRUE(ProcessEventsUntil([&] { return sheet.isVisible(); }));
    QLineEdit* password = nullptr;
    QLineEdit* daemon = nullptr;
    // The loop keeps the last edit found for each accessible name instead of stopping at the first
    // one.
    for (QLineEdit* edit : sheet.findChildren<QLineEdit*>()) {
        password = edit->accessibleName() == QStringLiteral("Password") ? edit : password;
        daemon =
            edit->accessibleName() == QStringLiteral("Alternative Error Deamon Mail Address") ? edit : daemon;
    }
    ASSERT_TRUE(password && daemon);
    EXPECT_TRUE(daemon->isEnabled());
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    SaveScreenshot(sheet, "config_sheet_admin_settings_page");

    // Deleting the whole selection leaves the password empty. The Apply that follows must bring up
    // exactly one message and store nothing.
    password->selectAll();
    QTest::keyClick(password, Qt::Key_Delete);
    QTest::mouseClick(sheet.ApplyButton(), Qt::LeftButton);
    EXPECT_EQ(m_Prompt.m_Told,
              (std::vector<std::string>{"Vantrell Message: Please enter the administrator's password."}));
    EXPECT_EQ(Verify(&connection, "chief", "Boss2026"), kVerifyAdministrator);

    // What the login box could not take back is refused where it is typed, with the reason.
    const struct {
        const char* name;
        QString typed;
        const char* told;
    } refused[] = {
        {"password of 16 characters", QStringLiteral("Sixteen-chars-12"),
         "Vantrell Message: The administrator's password may be at most 15 characters long, as the login box "
         "takes no more."},
        {"Cyrillic password", QStringLiteral("\u0418\u0432\u0430\u043D"),
         "Vantrell Message: The text in \"Password\" cannot be stored: it holds the characters U+0418, "
         "U+0432, "
         "U+0430, U+043D, which the Windows-1252 character set that Vantrell keeps text in does not have."},
    };
    // The messages are cleared before each case, so each expectation sees only the message from
    // that case's apply.
    for (const auto& c : refused) {
        m_Prompt.m_Told.clear();
        password->selectAll();
        // insert() puts the whole text in at once, with no key events, replacing the selection.
        password->insert(c.typed);  // as an input method enters it
        QTest::mouseClick(sheet.ApplyButton(), Qt::LeftButton);
        EXPECT_EQ(m_Prompt.m_Told, (std::vector<std::string>{c.told})) << c.name;
        EXPECT_EQ(Verify(&connection, "chief", "Boss2026"), kVerifyAdministrator) << c.name;
    }

    password->selectAll();
    QTest::keyClicks(password, "boss2026");
    // OK applies every loaded page and closes the sheet only if all of them succeed. A hidden
    // sheet therefore means the new password was accepted, and the next line checks that it
    // verifies.
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(Verify(&connection, "chief", "boss2026"), kVerifyAdministrator);
}

}  // namespace

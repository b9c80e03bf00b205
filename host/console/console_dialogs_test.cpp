// console_dialogs_test.cpp: the remaining managers' and pages' windows, offscreen, over real models;
// screenshots go to the build tree.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <fcntl.h>

#include "host/console/console_registry_list.h"
#include "host/console/console_test_support.h"
#include "host/console/filter_page_widget.h"
#include "host/console/pop_server_manager_dialog.h"
#include "host/console/priority_range_dialog.h"
#include "host/console/redirection_page.h"
#include "host/console/registry_list_dialogs.h"
#include "host/console/service_access_manager_dialog.h"
#include "host/console/spool_file_manager_dialog.h"
#include "host/console/user_manager_dialog.h"
#include "host/core/login_state.h"
#include "host/gui/gui_test_support.h"
#include "platform/locked_file.h"
#include "platform/registry_store.h"

namespace {

// Fixture for the manager and page dialogs: each test gets the database fixture's connection and
// prompt, plus a context whose restart callbacks record names instead of sending the main window's
// messages.
class ConsoleDialogsTest : public ConsoleDatabaseTest {
protected:
    void SetUp() override {
        GuiApplication();
        ConsoleDatabaseTest::SetUp();
        // ConsoleContext only borrows this pointer, so m_Connection must outlive every dialog
        // built from m_Context; statements the dialogs run go through the fixture's own
        // connection.
        m_Context.Database = &m_Connection;
        // Both callbacks append to m_Restarted in call order. RestartServer is a copy of the same
        // lambda, so a spooler restart and a server restart leave identical entries and cannot be
        // told apart here.
        m_Context.RestartSpooler = [this](const std::string& name) { m_Restarted.push_back(name); };
        m_Context.RestartServer = m_Context.RestartSpooler;
    }
    ConsoleContext m_Context;
    // Every name passed to either restart callback, oldest first.
    std::vector<std::string> m_Restarted;
};

// The console-users model gives a dialog without the mail limit field, and Done() stores the typed
// name as a non-administrator. The multicast model shows a maximum-messages field that the
// Unlimited box hides.
TEST_F(ConsoleDialogsTest, UserDialogForConsoleUsersShowsOnlyNameAndPassword) {
    CUserEntryModel console(&m_Connection, m_Prompt, kConsoleUsers, CUserEntryModel::kCreate);
    CUserDialog dialog(console);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Create/Modify Vantrell Administrator Users");
    EXPECT_FALSE(dialog.MailLimitField()->isVisible());
    QTest::keyClicks(dialog.NameField(), "clerk");
    QTest::keyClicks(dialog.PasswordField(), "counter");
    dialog.Done();
    // Rows returns each row as its columns joined by '|': here UserId "clerk" and IsAdmin 0.
    EXPECT_EQ(Rows("SELECT UserId, IsAdmin FROM Administrators"), std::vector<std::string>{"clerk|0"});

    CUserEntryModel multicast(&m_Connection, m_Prompt, kMulticastUsers, CUserEntryModel::kCreate);
    CUserDialog second(multicast);
    second.show();
    EXPECT_EQ(second.windowTitle(), "Multicast User Create/Modify");
    EXPECT_TRUE(second.MaxMessagesField()->isVisible());
    // Ticking Unlimited hides the field rather than only disabling it, which is why isVisible is
    // checked.
    second.UnlimitedBox()->click();
    EXPECT_FALSE(second.MaxMessagesField()->isVisible());
    // A non-empty result is taken as the screenshot having been written.
    EXPECT_FALSE(SaveScreenshot(second, "multicast_user_dialog").empty());
}

TEST_F(ConsoleDialogsTest, ANameTheCharacterSetCannotHoldIsRefusedNamingItsCharacters) {
    CUserEntryModel console(&m_Connection, m_Prompt, kConsoleUsers, CUserEntryModel::kCreate);
    CUserDialog dialog(console);
    dialog.show();
    // insert() puts the whole text in at once, as an input method commits it, instead of key by
    // key. None of the four characters is in Windows-1252, so Done() must refuse and name each
    // code point.
    dialog.NameField()->insert(QStringLiteral("\u0418\u0432\u0430\u043D"));  // as an input method enters it
    QTest::keyClicks(dialog.PasswordField(), "counter");
    dialog.Done();
    EXPECT_EQ(
        m_Prompt.m_Told,
        std::vector<std::string>{"Vantrell Message: The text in \"User Name\" cannot be stored: it holds the "
                                 "characters U+0418, U+0432, U+0430, U+043D, which the Windows-1252 "
                                 "character set that Vantrell keeps text in does not have."});
    // The refusal keeps the dialog open and unaccepted, and nothing reaches Administrators.
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(Rows("SELECT UserId FROM Administrators").empty());
    // Cleared so the next expectation sees only the message from the second Done().
    m_Prompt.m_Told.clear();
    // The accented letter is in Windows-1252, so the same dialog now accepts, and the row holds
    // that letter as the single byte 0xE9.
    dialog.NameField()->setText(QStringLiteral("Jos\u00E9"));  // in the character set
    dialog.Done();
    EXPECT_EQ(m_Prompt.m_Told, std::vector<std::string>{"User Creation: User Account Created"});
    EXPECT_EQ(Rows("SELECT UserId FROM Administrators"), std::vector<std::string>{"Jos\xE9"});
}

// Modify mode loads the stored address and locks the short name, the key the mapping is found by.
TEST_F(ConsoleDialogsTest, PopMappingModifyShowsTheStoredAddressAfterCancel) {
    Exec("INSERT INTO MapPOPServer (ShortName, ServerAddr) VALUES ('office', 'pop.example.org')");
    CPopServerMappingModel entry(&m_Connection, m_Prompt, CPopServerMappingModel::kModify, "office");
    CPopServerMappingDialog dialog(entry);
    EXPECT_FALSE(dialog.ShortNameField()->isEnabled());
    EXPECT_EQ(dialog.AddressField()->text(), "pop.example.org");
    CPopServerMappingManagerModel model(&m_Connection, m_Prompt);
    auto manager = MakePopServerMappingManagerDialog(model, m_Context, m_Prompt);
    // Populate fills the list before show; column 1 of the header names the address column.
    manager->Populate();
    manager->show();
    EXPECT_EQ(manager->ListView()->headerItem()->text(1), "Server Address");
    EXPECT_FALSE(SaveScreenshot(*manager, "pop_server_manager").empty());
}

// " Office " is stored as "office", so the short name is trimmed and lower-cased before the
// duplicate check; the second entry "office" then collides and the list keeps one row.
TEST_F(ConsoleDialogsTest, APopShortNameThatIsMappedIsRefusedAndListedOnce) {
    CPopServerMappingManagerModel model(&m_Connection, m_Prompt);
    auto manager = MakePopServerMappingManagerDialog(model, m_Context, m_Prompt);
    manager->Populate();
    manager->show();
    for (const char* typed : {" Office ", "office"}) {
        // The timer fires inside the modal loop that the ADD click starts, so the entry dialog is
        // the active modal widget. Capturing `typed` by reference works because click() returns
        // before the next iteration.
        QTimer::singleShot(0, [&] {
            auto* entry = dynamic_cast<CPopServerMappingDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(entry, nullptr);
            QTest::keyClicks(entry->ShortNameField(), typed);
            QTest::keyClicks(entry->AddressField(), "pop.example.org");
            entry->Done();
            // A refused entry stays open; Escape closes it so that click() returns and the loop
            // goes on.
            if (entry->isVisible()) {
                QTest::keyClick(entry, Qt::Key_Escape);
            }
        });
        manager->Button("ADD")->click();
    }
    EXPECT_EQ(m_Prompt.m_Told,
              (std::vector<std::string>{
                  "Server Mapping Creation: Mapping Created",
                  "Server Mapping Creation: The short name \"office\" is already mapped. Please "
                  "choose another short name or modify that mapping."}));
    EXPECT_EQ(manager->ListView()->topLevelItemCount(), 1);
    EXPECT_EQ(Rows("SELECT ShortName, ServerAddr FROM MapPOPServer"),
              std::vector<std::string>{"office|pop.example.org"});
}

// Two subscribers and one service: Select ALL plus the only service should grant the service to
// both.
TEST_F(ConsoleDialogsTest, GrantDialogSelectAllGrantsEveryone) {
    Exec("INSERT INTO SubscriberMaster (MobileNumber, SMSEnabled) VALUES ('9001', 1), ('9002', 1)");
    Exec("INSERT INTO ServiceList (Service) VALUES ('NEWS')");
    CAddUserAccessModel entry(&m_Connection, m_Prompt);
    CAddUserAccessDialog dialog(entry);
    dialog.show();
    // The button is found by its accessible name, because the dialog exposes no accessor for it.
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->accessibleName() == "Select ALL") {
            button->click();
        }
    }
    // Index 0 is NEWS, the only row of ServiceList.
    dialog.ServiceChoice()->setCurrentIndex(0);
    EXPECT_FALSE(SaveScreenshot(dialog, "add_user_access").empty());
    dialog.Done();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // One SubscriberServices row per selected subscriber: 9001 and 9002 give 2.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM SubscriberServices WHERE Service = 'NEWS'"),
              std::vector<std::string>{"2"});
    CServiceAccessListModel model(&m_Connection, m_Prompt);
    auto manager = MakeServiceAccessListDialog(model, m_Context, m_Prompt);
    manager->Populate();
    // The access list has no search field and no MODIFY button; Button gives nullptr for a button
    // the dialog lacks.
    EXPECT_FALSE(manager->SearchField()->isVisibleTo(manager.get()));
    EXPECT_EQ(manager->Button("MODIFY"), nullptr);
}

// A handler added as enabled shows "Enabled" in column 2, and APPLY asks the context to restart
// the request processor by name.
TEST_F(ConsoleDialogsTest, HandlerManagerListsStatusAndApplyRestartsTheSpooler) {
    CServiceHandlerEntryModel entry(&m_Connection, m_Prompt, kRequestHandlers,
                                    CServiceHandlerEntryModel::kAdd);
    CServiceHandlerDialog dialog(entry);
    QTest::keyClicks(dialog.KeywordField(), "NEWS");
    dialog.FileField()->setText("/lib/news.dll");
    dialog.EnabledBox()->setChecked(true);
    dialog.Done();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    CServiceHandlerManagerModel model(&m_Connection, m_Prompt, kRequestHandlers);
    auto manager = MakeServiceHandlerManagerDialog(model, m_Context, m_Prompt);
    manager->Populate();
    manager->show();
    ASSERT_EQ(manager->ListView()->topLevelItemCount(), 1);
    EXPECT_EQ(manager->ListView()->topLevelItem(0)->text(2), "Enabled");
    EXPECT_EQ(manager->Button("APPLY")->toolTip(), "Apply Changes Now");
    EXPECT_FALSE(SaveScreenshot(*manager, "handler_manager").empty());
    manager->Button("APPLY")->click();
    // Exactly one restart, so APPLY calls RestartSpooler once and nothing else.
    EXPECT_EQ(m_Restarted, std::vector<std::string>{"Vantrell Service Request Processor"});
}

// A plug-in is a registry key under Plugins holding Name and Path; the manager lists Path in
// column 1.
TEST_F(ConsoleDialogsTest, PluginManagerListsTheRegisteredPrograms) {
    ASSERT_EQ(RegistryStore::CreateKey(ConsoleKeyPath("Plugins\\#1")), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteString(ConsoleKeyPath("Plugins\\#1"), "Name", "Report"), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteString(ConsoleKeyPath("Plugins\\#1"), "Path", "/opt/report.exe"),
              kRegistrySuccess);
    CPluginManagerModel model(m_Prompt);
    auto manager = MakePluginManagerDialog(model, m_Context, m_Prompt);
    manager->Populate();
    manager->show();
    EXPECT_EQ(manager->windowTitle(), "Plugin Manager");
    EXPECT_EQ(manager->ListView()->topLevelItem(0)->text(1), "/opt/report.exe");
    EXPECT_TRUE(manager->Button("ADD")->toolTip().isEmpty());
    // Modify mode loads the stored path, read-only, and disables the name field.
    CPluginEntryModel entry(m_Prompt, CPluginEntryModel::kModify, "Report");
    CPluginDialog dialog(entry);
    EXPECT_TRUE(dialog.PathField()->isReadOnly());
    EXPECT_EQ(dialog.PathField()->text(), "/opt/report.exe");
    EXPECT_FALSE(dialog.NameField()->isEnabled());
}

// The MessageFolder value points the model at the spool root; its Failed folder holds the two
// files.
TEST_F(ConsoleDialogsTest, SpoolDialogDeletesTickedFilesOfTheChosenFolder) {
    const std::string root = m_Home.Path() + "/Kestlebury";
    m_Home.Write("Kestlebury/Failed/A1.tmp", "To: 9001\n");
    m_Home.Write("Kestlebury/Failed/A2.tmp", "To: 9002\n");
    const std::string key = "SOFTWARE\\Dunmarrow\\Vantrell\\Servers\\MessageServer";
    ASSERT_EQ(RegistryStore::CreateKey(key), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteString(key, "MessageFolder", root), kRegistrySuccess);
    CSpoolFileModel model(m_Prompt);
    CSpoolFileDialog dialog(model);
    dialog.show();
    const int failed = dialog.SourceChoice()->findText("Failed");
    ASSERT_GE(failed, 0);
    dialog.SourceChoice()->setCurrentIndex(failed);
    // Setting the index by code does not emit activated, so the test emits it as a user's choice
    // would, which loads the folder's files.
    emit dialog.SourceChoice()->activated(failed);
    ASSERT_EQ(dialog.FileList()->topLevelItemCount(), 2);
    // Ticking the first listed file and pressing DELETE leaves only the other one, A2.tmp.
    dialog.FileList()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_FALSE(SaveScreenshot(dialog, "spool_files").empty());
    dialog.Button("DELETE")->click();
    ASSERT_EQ(dialog.FileList()->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.FileList()->topLevelItem(0)->text(0), "A2.tmp");
}

TEST_F(ConsoleDialogsTest, FilterPageIsReadOnlyForUsersButOpensTheBlockingLists) {
    // The login state is process-wide, so it is saved here and put back before the blocking list
    // is opened.
    const std::int32_t old = GetLoginState();
    SetLoginState(kLoginUser);
    CFilterPage page(m_Context);
    page.LoadPage();
    page.show();
    // Logged in as a user, the page still loads stored values but its fields and switches are
    // disabled.
    EXPECT_FALSE(page.Number(0)->isEnabled());
    EXPECT_FALSE(page.Switch(2)->isEnabled());
    EXPECT_EQ(page.Number(0)->value(), 2);
    EXPECT_FALSE(SaveScreenshot(page, "filter_page").empty());
    SetLoginState(old);
    // One blocked address, category 1, gives the blocking list exactly one row.
    Exec("INSERT INTO Blocked (Content, Category) VALUES ('10.0.0.9', 1)");
    CBlockingListModel list(&m_Connection, m_Prompt, kBlockedAddresses);
    auto manager = MakeBlockingListDialog(list, m_Context, m_Prompt);
    manager->Populate();
    manager->show();
    EXPECT_FALSE(manager->SearchField()->isVisible());
    EXPECT_EQ(manager->windowTitle(), "Manage Blocking List");
    EXPECT_EQ(manager->ListView()->topLevelItemCount(), 1);
}

TEST_F(ConsoleDialogsTest, RedirectionPagesAndThePriorityDialogDraw) {
    CRedirectionPageModel model(1);
    CRedirectionPage page(model);
    page.show();
    QTest::keyClicks(page.Field(0), "http://example.org/ok");
    // OnApply returns true for an http address typed into the first field.
    EXPECT_TRUE(page.OnApply());
    EXPECT_FALSE(SaveScreenshot(page, "redirection_page").empty());
    CPriorityRangeModel priority(m_Prompt);
    CPriorityRangeDialog dialog(priority);
    // The maximum field reaches 20 while the minimum field stops at 0.
    EXPECT_EQ(dialog.MaximumField()->maximum(), 20);
    EXPECT_EQ(dialog.MinimumField()->maximum(), 0);
}

}  // namespace

// manager_dialogs_test.cpp: the managers' windows, offscreen, over real models; screenshots go to the
// build tree.
#include <QApplication>
#include <QTest>

#include "host/console/console_test_support.h"
#include "host/console/subscriber_manager_dialog.h"
#include "host/gui/gui_test_support.h"

namespace {

class ManagerDialogsTest : public ConsoleDatabaseTest {
protected:
    void SetUp() override {
        GuiApplication();
        ConsoleDatabaseTest::SetUp();
        m_Context.Database = &m_Connection;
    }
    ConsoleContext m_Context;
};

TEST_F(ManagerDialogsTest, MobileNumbersSearchSelectsAndDeleteAsks) {
    Exec(
        "INSERT INTO SubscriberMaster (MobileNumber, SMSEnabled) VALUES ('919800', 1), ('447700', 1), "
        "('919811', 0)");
    CMobileUserManagerModel model(&m_Connection, m_Prompt);
    auto dialog = MakeMobileUserManagerDialog(model, m_Context, m_Prompt);
    dialog->Populate();
    dialog->show();
    EXPECT_EQ(dialog->windowTitle(), "Manage User Mobile Numbers");
    EXPECT_EQ(dialog->ListView()->topLevelItemCount(), 3);
    EXPECT_EQ(dialog->Button("ADD")->toolTip(), "Add New Mobile Number");
    QTest::keyClicks(dialog->SearchField(), "9198");
    ASSERT_EQ(dialog->ListView()->selectedItems().size(), 1);
    EXPECT_EQ(dialog->ListView()->selectedItems()[0]->text(0), "919800");
    EXPECT_FALSE(SaveScreenshot(*dialog, "mobile_number_manager").empty());
    dialog->Button("DELETE")->click();
    EXPECT_EQ(m_Prompt.m_Asked.size(), 1u);
    EXPECT_EQ(dialog->ListView()->topLevelItemCount(), 2);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM SubscriberMaster"), std::vector<std::string>{"2"});
}

TEST_F(ManagerDialogsTest, SubscriberEntryAddsNumbersOneAfterTheOther) {
    CSubscriberEntryModel entry(&m_Connection, m_Prompt, CSubscriberEntryModel::kAdd);
    CSubscriberDbDialog dialog(entry);
    dialog.show();
    EXPECT_FALSE(dialog.EditButton()->isVisible());
    QTest::keyClicks(dialog.NumberField(), "91a98");  // the letter is refused by the field
    dialog.EnabledBox()->setChecked(true);
    dialog.AddButton()->click();
    EXPECT_EQ(dialog.StatusLine()->text(), "Mobile Number Added");
    EXPECT_FALSE(SaveScreenshot(dialog, "subscriber_entry").empty());
    EXPECT_EQ(Rows("SELECT MobileNumber, SMSEnabled FROM SubscriberMaster"),
              std::vector<std::string>{"9198|1"});
}

}  // namespace

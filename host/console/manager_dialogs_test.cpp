// manager_dialogs_test.cpp: the managers' windows, offscreen, over real models; screenshots go to the
// build tree.
#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include "host/console/console_test_support.h"
#include "host/console/subscriber_manager_dialog.h"
#include "host/gui/gui_test_support.h"

namespace {

// Each test gets a GUI application and a fresh test database, with the console context pointing at
// that database's connection.
class ManagerDialogsTest : public ConsoleDatabaseTest {
protected:
    void SetUp() override {
        // The application object is made before anything else, because Qt widgets cannot be
        // created without one.
        GuiApplication();
        ConsoleDatabaseTest::SetUp();
        m_Context.Database = &m_Connection;
    }
    ConsoleContext m_Context;
};

// Three numbers are stored. A search for "9198" matches two of them, 919800 and 919811, and
// selects the one nearer the top. DELETE then asks one question, and both the row and the database
// record go.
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
    // keyClicks types one character at a time, so the search runs for "9", "91", "919" and "9198"
    // in turn. Only the last search decides the selection.
    QTest::keyClicks(dialog->SearchField(), "9198");
    ASSERT_EQ(dialog->ListView()->selectedItems().size(), 1);
    EXPECT_EQ(dialog->ListView()->selectedItems()[0]->text(0), "919800");
    EXPECT_FALSE(SaveScreenshot(*dialog, "mobile_number_manager").empty());
    dialog->Button("DELETE")->click();
    EXPECT_EQ(m_Prompt.m_Asked.size(), 1u);
    EXPECT_EQ(dialog->ListView()->topLevelItemCount(), 2);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM SubscriberMaster"), std::vector<std::string>{"2"});
}

// In add mode the edit button stays hidden. The letter in "91a98" never reaches the field, so
// "9198" is stored, with SMSEnabled 1 from the checked box.
TEST_F(ManagerDialogsTest, SubscriberEntryAddsNumbersOneAfterTheOther) {
    CSubscriberEntryModel entry(&m_Connection, m_Prompt, CSubscriberEntryModel::kAdd);
    CSubscriberDbDialog dialog(entry);
    dialog.show();
    EXPECT_FALSE(dialog.EditButton()->isVisible());
    QTest::keyClicks(dialog.NumberField(), "91a98");  // the letter is refused by the field
    dialog.EnabledBox()->setChecked(true);
    dialog.AddButton()->click();
    EXPECT_EQ(dialog.StatusLine()->text(), "Mobile Number Added");
    // A reader says the outcome shown, and what the line is.
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(dialog.StatusLine());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(QAccessible::Name), "Mobile Number Added");
    EXPECT_EQ(status->text(QAccessible::Description), "Status");
    EXPECT_FALSE(SaveScreenshot(dialog, "subscriber_entry").empty());
    EXPECT_EQ(Rows("SELECT MobileNumber, SMSEnabled FROM SubscriberMaster"),
              std::vector<std::string>{"9198|1"});
}

// ADD opens the entry dialog modally, so the typing runs from a zero-delay timer that fires inside
// the modal loop. The click returns only after Escape closes the entry.
TEST_F(ManagerDialogsTest, AddListsOnlyTheNumbersItStoredEachOnce) {
    Exec("INSERT INTO SubscriberMaster (MobileNumber, SMSEnabled) VALUES ('+4915', 1)");
    CMobileUserManagerModel model(&m_Connection, m_Prompt);
    auto manager = MakeMobileUserManagerDialog(model, m_Context, m_Prompt);
    manager->Populate();
    manager->show();
    std::vector<QString> statuses;
    // An ASSERT inside the lambda returns from the lambda only, not from the test.
    QTimer::singleShot(0, [&] {
        auto* entry = dynamic_cast<CSubscriberDbDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(entry, nullptr);
        // The field drops the blank in "1234 56" and the second sign in "++12", so "123456" and
        // "+12" are stored. "+4915" already exists and is refused.
        for (const char* typed : {"1234 56", "+4915", "+4477", "++12"}) {
            entry->NumberField()->clear();
            QTest::keyClicks(entry->NumberField(), typed);
            entry->AddButton()->click();
            statuses.push_back(entry->StatusLine()->text());
        }
        entry->NumberField()->clear();
        // Escape closes the entry without adding "990", so it appears neither in the list nor in
        // the table.
        QTest::keyClicks(entry->NumberField(), "990");  // typed, never added
        QTest::keyClick(entry, Qt::Key_Escape);
    });
    manager->Button("ADD")->click();
    EXPECT_EQ(statuses, (std::vector<QString>{"Mobile Number Added", "Mobile Number Already Exists",
                                              "Mobile Number Added", "Mobile Number Added"}));
    std::vector<std::string> listed;
    for (int row = 0; row < manager->ListView()->topLevelItemCount(); ++row) {
        listed.push_back(manager->ListView()->topLevelItem(row)->text(0).toStdString());
    }
    // The rows come out in ascending order of key, and '+' sorts before the digits. Each stored
    // number appears once.
    EXPECT_EQ(listed, (std::vector<std::string>{"+12", "+4477", "+4915", "123456"}));
    EXPECT_EQ(Rows("SELECT MobileNumber FROM SubscriberMaster ORDER BY MobileNumber"),
              (std::vector<std::string>{"+12", "+4477", "+4915", "123456"}));
}

// The model is driven directly here, without the field's filtering. Blanks around a number are
// accepted, but blanks inside it, a sign that is not a single leading '+', a lone '+', a letter,
// or sixteen digits are refused.
TEST_F(ManagerDialogsTest, ANumberWithBlanksOrSignsInsideIsRefused) {
    const struct {
        const char* typed;
        bool stored;
    } cases[] = {
        {"919800", true},   {"+919801", true}, {" 919802 ", true},
        {"1234 56", false}, {"12+34", false},  {"++1234", false},
        {"+", false},       {"91a98", false},  {"1234567890123456", false},
    };
    for (const auto& c : cases) {
        // A fresh model for each case means Added() holds at most that case's one number.
        CSubscriberEntryModel entry(&m_Connection, m_Prompt, CSubscriberEntryModel::kAdd);
        entry.m_strNumber = c.typed;
        // Clearing m_Told per case means each check sees only that case's messages: a refusal
        // tells the user something, and a success tells nothing.
        m_Prompt.m_Told.clear();
        EXPECT_EQ(entry.Add(), c.stored) << c.typed;
        EXPECT_EQ(m_Prompt.m_Told.empty(), c.stored) << c.typed;
        EXPECT_EQ(entry.Added().size(), c.stored ? 1u : 0u) << c.typed;
    }
    // Only the three accepted numbers reach the table.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM SubscriberMaster"), std::vector<std::string>{"3"});
}

}  // namespace

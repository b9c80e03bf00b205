// poll_settings_page_test.cpp: the poll settings page offscreen: the groups follow the protocol, a
// message size outside its range is refused by message, a good change is applied.
#include "host/console/poll_settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "common/vantrell_settings.h"
#include "host/console/config_sheet_test_support.h"
#include "host/gui/gui_test_support.h"

namespace {

// The SMPP protocol is seeded so the page should open with the SMSC group shown and the database
// group hidden. The DATABASE subkey is also seeded so that subkey exists when the test later
// switches protocol.
TEST_F(ConfigPageTest, PollPageSwitchesGroupsByProtocolAndRefusesAMessageSizeOutOfRange) {
    GuiApplication();
    SeedString("Receivers", "Protocol", "SMPP");
    SeedString("Receivers\\SMPP", "IpAddress", "smsc.example.org");
    SeedDword("Receivers\\SMPP", "Port", 2775);
    SeedDword("Receivers\\SMPP", "MsgSize", 160);
    SeedString("Receivers\\DATABASE", "DbTable", "Inbox");
    CConfigSheet sheet(&m_Prompt);
    auto* page = new CPollSettingsPage;
    sheet.AddPage(page);
    sheet.show();
    // Child widgets report isVisible false while their window is hidden. The group checks below
    // only mean something once the event loop has actually shown the sheet.
    ASSERT_TRUE(ProcessEventsUntil([&] { return sheet.isVisible(); }));
    EXPECT_TRUE(page->SmscGroup()->isVisible());
    EXPECT_FALSE(page->DatabaseGroup()->isVisible());
    SaveScreenshot(sheet, "config_sheet_poll_settings_page");

    QLineEdit* size = nullptr;
    // The message size edit is found by its accessible name, not by its position. The loop keeps
    // the last match, and the assertion stops the test if no edit has that name.
    for (QLineEdit* edit : sheet.findChildren<QLineEdit*>()) {
        size = edit->accessibleName() == QStringLiteral("Message Size") ? edit : size;
    }
    ASSERT_NE(size, nullptr);
    // selectAll makes the typed keys replace the field's current text instead of appending to it,
    // so the field reads exactly 300 and later 140.
    size->selectAll();
    QTest::keyClicks(size, "300");
    QTest::mouseClick(sheet.ApplyButton(), Qt::LeftButton);
    // 300 is above the upper bound of 250, so Apply must give exactly this one message. The second
    // Apply, with 140, must store the new size in the SMPP subkey.
    EXPECT_EQ(m_Prompt.m_Told,
              (std::vector<std::string>{"Vantrell Message: Please enter an integer between 1 and 250."}));
    size->selectAll();
    QTest::keyClicks(size, "140");
    QTest::mouseClick(sheet.ApplyButton(), Qt::LeftButton);
    EXPECT_EQ(StoredDword("Receivers\\SMPP", "MsgSize"), 140u);

    auto* protocol = sheet.findChild<QComboBox*>();
    ASSERT_NE(protocol, nullptr);
    const int database = protocol->findText(QStringLiteral("DATABASE"));
    ASSERT_GE(database, 0);
    protocol->setCurrentIndex(database);
    // setCurrentIndex does not emit activated, because Qt emits that signal only for user choices.
    // The test emits it itself so the page's group switch runs.
    emit protocol->activated(database);
    EXPECT_TRUE(page->DatabaseGroup()->isVisible());
    EXPECT_FALSE(page->SmscGroup()->isVisible());
    QApplication::processEvents();
    SaveScreenshot(sheet, "config_sheet_poll_settings_page_database");

    // Ticking "Default Vantrell Db" greys every database field and its label, clearing it brings them back.
    auto* use_default = page->DatabaseGroup()->findChild<QCheckBox*>();
    ASSERT_NE(use_default, nullptr);
    // The starting tick is read, not assumed. Two clicks then move it away and back whichever way
    // the page loaded it.
    const bool ticked = use_default->isChecked();
    for (int click = 0; click < 2; ++click) {
        use_default->click();
        const bool own = !use_default->isChecked();
        EXPECT_EQ(use_default->isChecked(), click == 0 ? !ticked : ticked);
        for (QLabel* label : page->DatabaseGroup()->findChildren<QLabel*>()) {
            // Only labels with a buddy belong to a database field, so other labels are skipped.
            // The check below confirms the checkbox itself is never greyed.
            if (label->buddy() != nullptr) {
                EXPECT_EQ(label->isEnabled(), own) << label->text().toStdString();
                EXPECT_EQ(label->buddy()->isEnabled(), own) << label->text().toStdString();
            }
        }
        EXPECT_TRUE(use_default->isEnabled());
    }
    // OK must both close the sheet and store the protocol chosen after the last Apply.
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(StoredString("Receivers", "Protocol"), "DATABASE");
}

}  // namespace

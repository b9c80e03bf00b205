// outbound_channel_page_test.cpp: the outbound channel page offscreen: groups and labels follow the
// protocol, a refused priority range is told and the sheet stays open, a good change is applied.
#include "host/console/outbound_channel_page.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "common/channel/protocol_table.h"
#include "common/vantrell_settings.h"
#include "host/console/config_sheet_test_support.h"
#include "host/gui/gui_test_support.h"

namespace {

// Returns the first line edit whose accessible name matches, or nullptr if none does.
QLineEdit* Edit(QWidget& root, const char* accessible) {
    for (QLineEdit* edit : root.findChildren<QLineEdit*>()) {
        if (edit->accessibleName() == QString::fromLatin1(accessible)) {
            return edit;
        }
    }
    return nullptr;
}

// The priority range 1..3, the gateway's number and the channel in use.
void SeedChannel(const std::string& protocol) {
    SeedDword("Servers\\MessageServer", "MinPriority", 1);
    SeedDword("Servers\\MessageServer", "MaxPriority", 3);
    SeedString("System", "MSISDN", "+4915100000");
    SeedString("Feeders", "Protocol", protocol);
    // Gives the chosen protocol a message size inside 1..250, so the size check passes.
    SeedDword("Feeders\\" + protocol, "MsgSize", 160);
}

// Drives the page through the sheet. First an inverted range is refused on OK and the sheet stays
// open. Then a port change goes through Apply. Finally, choosing DATABASE switches the visible
// group.
TEST_F(ConfigPageTest, OutboundPageRefusesAnInvertedPriorityRangeAndAppliesAPortChange) {
    GuiApplication();
    SeedChannel("SMPP");
    SeedDword("Feeders\\SMPP", "Port", 2775);
    SeedString("Feeders\\DATABASE", "DbTable", "Outbox");
    CConfigSheet sheet(&m_Prompt);
    auto* page = new COutboundChannelPage;
    sheet.AddPage(page);
    sheet.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return sheet.isVisible(); }));
    QApplication::processEvents();
    SaveScreenshot(sheet, "config_sheet_outbound_channel_page");
    bool system_type = false;
    for (QLabel* label : sheet.findChildren<QLabel*>()) {
        system_type = system_type || label->text() == QStringLiteral("SystemType");
    }
    // The "SystemType" label is expected for the SMPP channel shown at start.
    EXPECT_TRUE(system_type);

    QLineEdit* high = Edit(sheet, "High Priority");
    ASSERT_NE(high, nullptr);
    high->selectAll();
    // selectAll followed by typing replaces the text, so high becomes 9 against low 3.
    QTest::keyClicks(high, "9");
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    // The sheet stays visible because OK was refused.
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(m_Prompt.m_Told,
              (std::vector<std::string>{"Vantrell: High Priority must be less than Low Priority"}));
    high->selectAll();
    QTest::keyClicks(high, "1");
    QLineEdit* port = Edit(sheet, "Port");
    port->selectAll();
    QTest::keyClicks(port, "2776");
    QTest::mouseClick(sheet.ApplyButton(), Qt::LeftButton);
    EXPECT_EQ(StoredDword("Feeders\\SMPP", "Port"), 2776u);
    EXPECT_EQ(SentLines(m_Sink),
              (std::vector<std::string>{"restart spooler Vantrell SMS Request Processor"}));

    auto* protocol = sheet.findChild<QComboBox*>();
    const int database = protocol->findText(QStringLiteral("DATABASE"));
    ASSERT_GE(database, 0);
    protocol->setCurrentIndex(database);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to run the page's
    // handler.
    emit protocol->activated(database);
    QApplication::processEvents();
    EXPECT_TRUE(page->DatabaseGroup()->isVisible());
    EXPECT_FALSE(page->SmscGroup()->isVisible());
    // The table name shown comes from the seeded DATABASE key.
    EXPECT_EQ(Edit(sheet, "Table Name")->text(), QStringLiteral("Outbox"));
    SaveScreenshot(sheet, "config_sheet_outbound_channel_page_database");
    sheet.close();
}

TEST_F(ConfigPageTest, EmptyingAWebFieldWhileTypingIsToldAndLeavesThePageUnchanged) {
    GuiApplication();
    SeedChannel("BSNLWEB");
    for (const char* name : {"IpAddress", "UserId", "Password"}) {
        // Each web value starts as "ab", so two backspaces empty it.
        SeedString("Feeders\\BSNLWEB", name, "ab");
    }
    CConfigSheet sheet(&m_Prompt);
    sheet.AddPage(new COutboundChannelPage);
    sheet.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return sheet.isVisible(); }));
    // Each web field, by its accessible name, with what emptying it tells.
    const std::pair<const char*, const char*> fields[] = {
        {"Website Name", "Vantrell: Please enter Website name"},
        {"Website User Id", "Vantrell: Please enter UserId"},
        {"Website Password", "Vantrell: Please enter Password"}};
    for (const auto& [field, told] : fields) {
        QLineEdit* edit = Edit(sheet, field);
        ASSERT_NE(edit, nullptr) << field;
        ASSERT_TRUE(edit->isEnabled()) << field;
        edit->setFocus();
        edit->end(false);
        QTest::keyClick(edit, Qt::Key_Backspace);
        // One backspace leaves "a": nothing is told and Apply stays enabled.
        EXPECT_TRUE(m_Prompt.m_Told.empty()) << field << ": one letter left";
        EXPECT_TRUE(sheet.ApplyButton()->isEnabled()) << field;
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(m_Prompt.m_Told, (std::vector<std::string>{told})) << field;
        // Emptying the field tells the message and disables Apply. Typing "cd" enables it again.
        EXPECT_FALSE(sheet.ApplyButton()->isEnabled()) << field << ": an empty web field changes nothing";
        QTest::keyClicks(edit, "cd");
        EXPECT_TRUE(sheet.ApplyButton()->isEnabled()) << field;
        m_Prompt.m_Told.clear();
    }
    // Editing the MSISDN does not tell anything about the web fields.
    QTest::keyClicks(Edit(sheet, "MSISDN Number"), "1");
    // Editing another field tells nothing about the web fields.
    EXPECT_TRUE(m_Prompt.m_Told.empty());
    QTest::mouseClick(sheet.ApplyButton(), Qt::LeftButton);
    EXPECT_TRUE(m_Prompt.m_Told.empty());
    // Both the site and the user are stored as the newly typed "cd".
    EXPECT_EQ(StoredString("Feeders\\BSNLWEB", "IpAddress"), "cd");
    EXPECT_EQ(StoredString("Feeders\\BSNLWEB", "UserId"), "cd");
    sheet.close();
}

// The combo must show every protocol marked as built for sending exactly once, matched without
// regard to case, and never one that is not built.
TEST_F(ConfigPageTest, EveryBuiltChannelIsOfferedAndOneWithoutAKeyIsStoredByName) {
    GuiApplication();
    SeedChannel("SMPP");  // an older instance: no key but SMPP's
    CConfigSheet sheet(&m_Prompt);
    sheet.AddPage(new COutboundChannelPage);
    sheet.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return sheet.isVisible(); }));
    auto* protocol = sheet.findChild<QComboBox*>();
    ASSERT_NE(protocol, nullptr);
    for (const ChannelProtocols::ProtocolRow& row : ChannelProtocols::Rows()) {
        const bool built = row.Send == ChannelProtocols::Availability::kBuilt;
        int shown = 0;
        for (int item = 0; item < protocol->count(); ++item) {
            shown +=
                protocol->itemText(item).compare(QString::fromLatin1(row.Name), Qt::CaseInsensitive) == 0;
        }
        EXPECT_EQ(shown, built ? 1 : 0) << row.Name;
    }
    // GSMPHONE has no key here, so Apply stores only its name. The port stays absent and one
    // message is told.
    const int phone = protocol->findText(QStringLiteral("GSMPHONE"));
    ASSERT_GE(phone, 0);
    protocol->setCurrentIndex(phone);
    emit protocol->activated(phone);
    QLineEdit* port = Edit(sheet, "Port");
    port->selectAll();
    QTest::keyClicks(port, "3");
    QTest::mouseClick(sheet.ApplyButton(), Qt::LeftButton);
    EXPECT_EQ(StoredString("Feeders", "Protocol"), "GSMPHONE");
    EXPECT_EQ(StoredString("Feeders\\GSMPHONE", "Port"), "<missing>");
    ASSERT_EQ(m_Prompt.m_Told.size(), 1u);
    EXPECT_NE(m_Prompt.m_Told[0].find("Feeders\\GSMPHONE does not exist. Run vantrell-setup"),
              std::string::npos)
        << m_Prompt.m_Told[0];
    sheet.close();
}

}  // namespace

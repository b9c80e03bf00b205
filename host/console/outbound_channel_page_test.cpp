// outbound_channel_page_test.cpp: the outbound channel page offscreen: groups and labels follow the
// protocol, a refused priority range is told and the sheet stays open, a good change is applied.
#include "host/console/outbound_channel_page.h"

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

QLineEdit* Edit(QWidget& root, const char* accessible) {
    for (QLineEdit* edit : root.findChildren<QLineEdit*>()) {
        if (edit->accessibleName() == QString::fromLatin1(accessible)) {
            return edit;
        }
    }
    return nullptr;
}

TEST_F(ConfigPageTest, OutboundPageRefusesAnInvertedPriorityRangeAndAppliesAPortChange) {
    GuiApplication();
    const CVantrellSettings saved = AppSettings();
    SeedDword("Servers\\MessageServer", "MinPriority", 1);
    SeedDword("Servers\\MessageServer", "MaxPriority", 3);
    SeedString("System", "MSISDN", "+4915100000");
    SeedString("Feeders", "Protocol", "SMPP");
    SeedDword("Feeders\\SMPP", "Port", 2775);
    SeedDword("Feeders\\SMPP", "MsgSize", 160);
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
    EXPECT_TRUE(system_type);

    QLineEdit* high = Edit(sheet, "High Priority");
    ASSERT_NE(high, nullptr);
    high->selectAll();
    QTest::keyClicks(high, "9");
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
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
    emit protocol->activated(database);
    QApplication::processEvents();
    EXPECT_TRUE(page->DatabaseGroup()->isVisible());
    EXPECT_FALSE(page->SmscGroup()->isVisible());
    EXPECT_EQ(Edit(sheet, "Table Name")->text(), QStringLiteral("Outbox"));
    SaveScreenshot(sheet, "config_sheet_outbound_channel_page_database");
    sheet.close();
    AppSettings() = saved;
}

}  // namespace

// system_properties_page_test.cpp: the system page offscreen: enabled states follow the boxes, a row
// count outside its range is refused by message, a good one is stored.
#include "host/console/system_properties_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "common/vantrell_settings.h"
#include "host/console/config_sheet_test_support.h"
#include "host/gui/gui_test_support.h"

namespace {

// Find returns the first child of type T whose accessible name matches exactly, or nullptr when
// none does; the callers assert on that.
template <typename T>
T* Find(QWidget& root, const char* accessible) {
    for (T* widget : root.findChildren<T*>()) {
        if (widget->accessibleName() == QString::fromLatin1(accessible)) {
            return widget;
        }
    }
    return nullptr;
}

// A stored ServiceAccess of 2 must show as the specific-services button checked.
TEST_F(ConfigPageTest, SystemPageTypesARowCountAppliesAndShowsTheRangeMessage) {
    GuiApplication();
    SeedString("System", "SmtpServer", "mail.example.org");
    SeedDword("System", "LogCountLimit", 1000);
    SeedDword("System", "ServiceAccess", 2);
    CConfigSheet sheet(&m_Prompt);
    sheet.AddPage(new CSystemPropertiesPage);
    sheet.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return sheet.isVisible(); }));
    auto* specific = Find<QRadioButton>(sheet, "Specific mobile numbers accesses specific services only");
    auto* all = Find<QRadioButton>(sheet, "All mobile number in database can access all services");
    ASSERT_TRUE(specific && all);
    EXPECT_TRUE(specific->isChecked());
    EXPECT_FALSE(Find<QLineEdit>(sheet, "User")->isEnabled());  // authentication not required
    // Clicking the all-services button must uncheck the other one; the later Ok stores
    // ServiceAccess 1 from this click.
    all->click();
    EXPECT_TRUE(all->isChecked());
    EXPECT_FALSE(specific->isChecked());
    SaveScreenshot(sheet, "config_sheet_system_properties_page");

    auto* rows = Find<QLineEdit>(sheet, "# of Rows in Log");
    ASSERT_NE(rows, nullptr);
    rows->selectAll();
    // The value 50 lies below 100, so Apply is refused with exactly one message, prefixed by the
    // sheet's title.
    QTest::keyClicks(rows, "50");
    QTest::mouseClick(sheet.ApplyButton(), Qt::LeftButton);
    ASSERT_EQ(m_Prompt.m_Told.size(), 1u);
    EXPECT_EQ(m_Prompt.m_Told[0],
              "Vantrell Message: Please enter an integer between 100 and 5000, or 0 for no limit of rows in "
              "the log.");
    // Replacing the count with "0" is accepted as no limit, so Ok closes the sheet and stores 0.
    rows->selectAll();
    QTest::keyClicks(rows, "0");
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(StoredDword("System", "LogCountLimit"), 0u);
    EXPECT_EQ(StoredDword("System", "ServiceAccess"), 1u);
}

TEST_F(ConfigPageTest, SystemPageRefusesALogDirectoryThatDoesNotExist) {
    GuiApplication();
    // The folder "logs" exists after this call, which makes it the accepted value at the end of
    // the test.
    const std::string logs = m_Home.File("logs/x");  // makes the folder "logs"
    SeedString("System", "LogDir", m_Home.Path());
    // The host copy is set equal to the stored folder, so only the typed change triggers the
    // existence check.
    AppSettings().m_strLogDir = m_Home.Path();
    CConfigSheet sheet(&m_Prompt);
    sheet.AddPage(new CSystemPropertiesPage);
    sheet.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return sheet.isVisible(); }));
    auto* folder = Find<QLineEdit>(sheet, "Log Directory");
    ASSERT_NE(folder, nullptr);
    const std::string missing = m_Home.Path() + "/missing";
    folder->selectAll();
    QTest::keyClicks(folder, QString::fromStdString(missing));
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    // The refusal keeps the sheet open and leaves the stored LogDir unchanged.
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(
        m_Prompt.m_Told,
        (std::vector<std::string>{"Vantrell Message: The Log Directory \"" + missing +
                                  "\" is not an existing folder. The gateway keeps its daily statistics file "
                                  "there and does not start without it: please create the folder or enter "
                                  "another one."}));
    EXPECT_EQ(StoredString("System", "LogDir"), m_Home.Path());
    folder->selectAll();
    QTest::keyClicks(folder, QString::fromStdString(m_Home.Path() + "/logs"));
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(StoredString("System", "LogDir"), m_Home.Path() + "/logs");
}

}  // namespace

// config_sheet_test.cpp: the sheet offscreen: pages load when their tab opens, Apply and OK apply the
// opened pages, a refused page keeps the sheet open; screenshots of each page.
#include "host/console/config_sheet.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "host/console/config_sheet_pages.h"
#include "host/console/config_sheet_test_support.h"
#include "host/console/filter_page_widget.h"
#include "host/console/server_page.h"
#include "host/console/spooler_page.h"
#include "host/core/login_state.h"
#include "host/core/main_frame_commands.h"
#include "host/gui/gui_test_support.h"

namespace {

// Before each test, a Qt application is ensured and two servers, their ports and one spooler are
// seeded. Server #2 has no "Active" value, which the OK test later expects to read as 1.
class ConfigSheetTest : public ConfigPageTest {
protected:
    void SetUp() override {
        GuiApplication();
        SeedString("Servers\\#1", "Name", "Vantrell SMTP Server");
        SeedDword("Servers\\#1", "ThreadCount", 50);
        SeedDword("Servers\\#1", "Active", 1);
        SeedString("Servers\\#2", "Name", "Vantrell Mobile Web Server");
        SeedDword("Servers\\#2", "ThreadCount", 30);
        SeedDword("Ports", "SMTP Port", 25);
        SeedDword("Ports", "WebServer Port", 80);
        SeedDword("Ports", "Message Port", 9000);
        SeedString("Spoolers\\#1", "Name", "Vantrell Mail Request Processor");
        SeedDword("Spoolers\\#1", "ThreadCount", 20);
    }
    // Returns the first child of type T whose accessible name matches, or nullptr. The tests reach
    // every control through the accessible names the pages give it.
    template <typename T>
    static T* Find(QWidget& root, const char* accessible) {
        for (T* widget : root.findChildren<T*>()) {
            if (widget->accessibleName() == QString::fromLatin1(accessible)) {
                return widget;
            }
        }
        return nullptr;
    }
};

// Showing the sheet loads only the first tab, and Apply stays disabled because nothing has been
// typed. Switching to tab 1 loads the spooler page, whose mail thread edit shows the seeded 20.
TEST_F(ConfigSheetTest, APageLoadsWhenItsTabFirstOpensAndOnlyOpenedPagesApply) {
    auto sheet = MakeServersAndSpoolersSheet(&m_Prompt, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Vantrell Configuration"));
    ASSERT_EQ(sheet->PageCount(), 2);
    EXPECT_EQ(sheet->Page(0)->Title(), "Server Configuration");
    EXPECT_EQ(sheet->Page(1)->Title(), "Spool Processing Configuration");
    sheet->show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return sheet->isVisible(); }));
    EXPECT_TRUE(sheet->Page(0)->IsLoaded());
    EXPECT_FALSE(sheet->Page(1)->IsLoaded());
    EXPECT_FALSE(sheet->ApplyButton()->isEnabled());
    SaveScreenshot(*sheet, "config_sheet_server_page");

    sheet->SetCurrentPage(1);
    EXPECT_TRUE(sheet->Page(1)->IsLoaded());
    SaveScreenshot(*sheet, "config_sheet_spooler_page");
    auto* mail = Find<QLineEdit>(*sheet, "Mail Spool Processor Processing Threads");
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->text(), QStringLiteral("20"));
    // With only the mail spooler seeded, the SMS thread edit is expected to be disabled.
    EXPECT_FALSE(Find<QLineEdit>(*sheet, "SMS Spool Processor Processing Threads")->isEnabled());
    sheet->close();
}

// Typing 500 marks the page changed and enables Apply. Applying is refused with the 25-to-150
// range message and the stored 30 is kept. Typing 75 and pressing OK then stores it, closes the
// sheet as accepted, and sends the thread count before the restart.
TEST_F(ConfigSheetTest, TypingAnOutOfRangeCountAndApplyingShowsTheRangeMessageAndKeepsTheSheetOpen) {
    auto sheet = MakeServersAndSpoolersSheet(&m_Prompt, nullptr);
    sheet->show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return sheet->isVisible(); }));
    auto* threads = Find<QLineEdit>(*sheet, "Web Server Simultaneous Connections");
    ASSERT_NE(threads, nullptr);
    EXPECT_EQ(threads->text(), QStringLiteral("30"));
    threads->selectAll();
    QTest::keyClicks(threads, "500");
    EXPECT_TRUE(sheet->ApplyButton()->isEnabled());
    QTest::mouseClick(sheet->ApplyButton(), Qt::LeftButton);
    ASSERT_EQ(m_Prompt.m_Told.size(), 1u);
    EXPECT_EQ(m_Prompt.m_Told[0], "Vantrell Message: Please enter an integer between 25 and 150.");
    EXPECT_EQ(StoredDword("Servers\\#2", "ThreadCount"), 30u);

    threads->selectAll();
    QTest::keyClicks(threads, "75");
    Find<QCheckBox>(*sheet, "Web Server Activate on Startup")->click();
    QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(StoredDword("Servers\\#2", "ThreadCount"), 75u);
    EXPECT_EQ(StoredDword("Servers\\#2", "Active"), 1u);
    EXPECT_EQ(SentLines(m_Sink), (std::vector<std::string>{"server threads Vantrell Mobile Web Server 75",
                                                           "restart server Vantrell Mobile Web Server"}));
}

// The same sheet is built as a user and as an administrator. Only the administrator can tick
// "Blocking Enabled", while the "Content Blocking" button is enabled for both.
TEST_F(ConfigSheetTest, FilterSheetAppliesAChangedSwitchAndRestartsWhatFilters) {
    const std::int32_t old = GetLoginState();
    std::vector<std::string> restarted;
    ConsoleContext context;
    context.RestartServer = [&](const std::string& name) { restarted.push_back("server " + name); };
    context.RestartSpooler = [&](const std::string& name) { restarted.push_back("spooler " + name); };
    SeedDword("System\\Filter", "EnableBlocking", 0);
    const struct {
        const char* name;
        std::int32_t role;
        bool editable;
    } cases[] = {{"user", kLoginUser, false}, {"administrator", kLoginAdministrator, true}};
    for (const auto& c : cases) {
        SetLoginState(c.role);
        // The filter sheet is built through the command dispatcher rather than MakeFilterSheet, so
        // the command mapping is checked as well.
        auto sheet = MakeConfigSheet(Command::kFilterProperties, &m_Prompt, nullptr, context);
        ASSERT_EQ(sheet->PageCount(), 1) << c.name;
        EXPECT_EQ(sheet->Page(0)->Title(), "Filter Manager");
        sheet->show();
        ASSERT_TRUE(ProcessEventsUntil([&] { return sheet->isVisible(); }));
        auto* blocking = Find<QCheckBox>(*sheet, "Blocking Enabled");
        ASSERT_NE(blocking, nullptr);
        EXPECT_EQ(blocking->isEnabled(), c.editable) << c.name;
        EXPECT_TRUE(Find<QPushButton>(*sheet, "Content Blocking")->isEnabled()) << c.name;
        EXPECT_FALSE(sheet->ApplyButton()->isEnabled());
        if (c.editable) {
            SaveScreenshot(*sheet, "config_sheet_filter_page");
            QTest::mouseClick(blocking, Qt::LeftButton);
            EXPECT_TRUE(sheet->ApplyButton()->isEnabled());
            // A successful Apply clears the changed state, so the Apply button turns disabled
            // again.
            QTest::mouseClick(sheet->ApplyButton(), Qt::LeftButton);
            EXPECT_FALSE(sheet->ApplyButton()->isEnabled());
        }
        sheet->close();
    }
    // The login state is put back before the checks on what the administrator's Apply stored,
    // restarted and told.
    SetLoginState(old);
    EXPECT_EQ(StoredDword("System\\Filter", "EnableBlocking"), 1u);
    EXPECT_EQ(restarted,
              (std::vector<std::string>{"server Vantrell SMTP Server", "server Vantrell Mobile Web Server",
                                        "spooler Vantrell Mail Request Processor",
                                        "spooler Vantrell SMS Request Processor"}));
    EXPECT_TRUE(m_Prompt.m_Told.empty());
}

}  // namespace

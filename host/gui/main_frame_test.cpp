// The console window over a controller without services: menus per role, the close gate, notices
// from many threads in the right log windows, the status bar texts.
#include "host/gui/main_frame.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWhatsThis>

#include <filesystem>
#include <thread>
#include <vector>

#include "host/console/filter_page_widget.h"
#include "host/core/host_test_support.h"
#include "host/core/login_state.h"
#include "host/gui/gui_test_support.h"
#include "testing/support/temp_home.h"

namespace {

using namespace Command;

// Members are built in declaration order. m_Application comes first, so the Qt application exists
// before any widget, and m_Frame comes last, after the controller it borrows. Destruction runs in
// reverse, so the frame goes before the controller.
class MainFrameWindowTest : public ::testing::Test {
protected:
    MainFrameWindowTest() {
        // Every test starts with nobody logged in. An empty Plugins key exists, so reading the
        // plug-in list at a login finds no programs and reports no error.
        SetLoginState(kLoginNobody);
        RegistryStore::CreateKey(std::string(kTestRoot) + "\\Plugins");
        m_LogDir = m_Home.Path() + "/logs";
        std::filesystem::create_directories(m_LogDir);
        // This forwards the controller's login results to the frame, as the front end does, so
        // calling m_Controller.OnLoginResult also updates the menus and labels.
        m_Controller.m_LoginListener = [this](std::int32_t role) { m_Frame.OnLoginResult(role); };
    }
    // The listener is cleared in the destructor body, which runs before members are destroyed, so
    // the controller cannot call into the frame during teardown.
    ~MainFrameWindowTest() override { m_Controller.m_LoginListener = nullptr; }

    // The window shown, active and ready for keys sent to it as the window system sends them.
    QWindow* ActiveWindow() {
        m_Frame.show();
        m_Frame.activateWindow();
        // Key events sent through QTest::keyClick on the QWindow reach the frame's shortcuts only
        // once the window is active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&m_Frame));
        return m_Frame.windowHandle();
    }

    // Runs a command that shows the configuration sheet modally; `inside` sees the sheet while it is
    // shown, then the sheet is closed with Cancel unless `inside` closed it. The pages' titles.
    std::vector<std::string> WithSheet(int command, const std::function<void(CConfigSheet&)>& inside = {}) {
        std::vector<std::string> titles;
        // The zero-delay timer is queued before RunCommand. The sheet's exec runs an event loop,
        // so the timer fires while the sheet is open and OpenSheet() returns it. Cancel is clicked
        // only if still visible, so that exec returns.
        QTimer::singleShot(0, [&] {
            CConfigSheet* sheet = m_Frame.OpenSheet();
            if (sheet == nullptr) {
                return;
            }
            for (int i = 0; i < sheet->PageCount(); ++i) {
                titles.push_back(sheet->Page(i)->Title());
            }
            if (inside) {
                inside(*sheet);
            }
            if (sheet->isVisible()) {
                sheet->CancelButton()->click();
            }
        });
        m_Frame.RunCommand(command);
        // When no sheet was shown, no modal loop ran the timer, so it fires here, sees OpenSheet()
        // null and leaves titles empty.
        QApplication::processEvents();  // the timer, when no sheet was shown
        return titles;
    }

    // Returns the texts of a popup's non-separator actions with their mnemonics, exactly as the
    // menu holds them.
    std::vector<QString> PopupTexts(int position) {
        std::vector<QString> texts;
        for (QAction* action : m_Frame.Popup(position)->actions()) {
            if (!action->isSeparator()) {
                texts.push_back(action->text());
            }
        }
        return texts;
    }

    struct Application {
        Application() { GuiApplication(); }
    } m_Application;  // before any widget
    TempHome m_Home;
    std::string m_LogDir;
    RecordingHostMessages m_Messages;
    CMainFrameController m_Controller;
    CMainFrame m_Frame{m_Controller};
};

TEST_F(MainFrameWindowTest, MenusAndToolbarsFollowTheRole) {
    m_Frame.show();
    EXPECT_EQ(m_Frame.windowTitle(), "Vantrell - The Mobile Application Solution - By Dunmarrow");
    // Ten top-level entries on the bar, menus and bar-level commands counted together.
    EXPECT_EQ(m_Frame.menuBar()->actions().size(), 10);

    // Goes through the controller, which sets the login state and reaches the frame through
    // m_LoginListener.
    m_Controller.OnLoginResult(kLoginNobody, std::string());
    // With nobody logged in, popup positions 0 to 3 are disabled while the log-view menu stays
    // usable.
    for (int position : {0, 1, 2, 3}) {
        EXPECT_FALSE(m_Frame.Popup(position)->menuAction()->isEnabled()) << position;
    }
    EXPECT_FALSE(m_Frame.Action(kExit)->isEnabled());
    EXPECT_TRUE(m_Frame.Popup(MenuPosition::kViewLog)->menuAction()->isEnabled());
    EXPECT_FALSE(m_Frame.ServerToolBar()->isVisible());
    EXPECT_FALSE(m_Frame.Action(kMulticastUsers)->isVisible());
    EXPECT_FALSE(m_Frame.Action(kPropertiesDropDown)->isVisible());
    EXPECT_EQ(PopupTexts(MenuPosition::kTools), (std::vector<QString>{"&User Registration"}));

    m_Controller.OnLoginResult(kLoginUser, std::string("clerk"));
    EXPECT_EQ(GetLoginState(), kLoginUser);
    EXPECT_EQ(PopupTexts(MenuPosition::kProperties), (std::vector<QString>{"S&MS Services"}));
    EXPECT_FALSE(m_Frame.Popup(MenuPosition::kMaintenance)->menuAction()->isEnabled());
    EXPECT_TRUE(m_Frame.Popup(MenuPosition::kServers)->menuAction()->isEnabled());
    EXPECT_TRUE(m_Frame.Action(kExit)->isEnabled());
    EXPECT_TRUE(m_Frame.ServerToolBar()->isVisible());
    EXPECT_TRUE(m_Frame.Action(kPropertiesDropDown)->isVisible());
    EXPECT_FALSE(m_Frame.Action(kMulticastUsers)->isVisible());
    // The label is found by the object name BuildStatusBar gave it.
    QLabel* login = m_Frame.findChild<QLabel*>("Login");
    EXPECT_TRUE(login->text().contains("clerk"));
    // A reader says who is logged in, not a fixed word.
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(login);
    ASSERT_NE(read, nullptr);
    // Only the description is set on the label, so the accessible name follows whatever text the
    // label shows.
    EXPECT_EQ(read->text(QAccessible::Name), login->text());
    EXPECT_EQ(read->text(QAccessible::Description), "Login");

    m_Controller.OnLoginResult(kLoginAdministrator, std::string("chief"));
    // The double ampersand in "Servers && Spoolers" is how the menu text shows a literal
    // ampersand.
    EXPECT_EQ(PopupTexts(MenuPosition::kProperties),
              (std::vector<QString>{"System Properties", "Servers && Spoolers", "S&MS Services",
                                    "Script Registration", "User Service Access"}));
    EXPECT_EQ(PopupTexts(MenuPosition::kTools),
              (std::vector<QString>{"&User Registration", "Plugin Manager"}));
    EXPECT_TRUE(m_Frame.Popup(MenuPosition::kMaintenance)->menuAction()->isEnabled());
    EXPECT_TRUE(m_Frame.Action(kMulticastUsers)->isVisible());
    EXPECT_TRUE(m_Messages.m_Texts.empty()) << "an empty Plugins list is no error";
}

TEST_F(MainFrameWindowTest, ClosingIsRefusedWhileNobodyIsLoggedIn) {
    ASSERT_TRUE(m_Controller.CreateLogWindows(m_LogDir, 100));
    ASSERT_TRUE(m_Frame.CreateLogViews());
    m_Frame.show();
    // close() returns false because closeEvent ignored the event.
    EXPECT_FALSE(m_Frame.close());
    EXPECT_TRUE(m_Frame.isVisible());
    m_Frame.RunCommand(kExit);
    EXPECT_TRUE(m_Frame.isVisible()) << "the exit command is refused the same way";

    m_Controller.OnLoginResult(kLoginUser, std::string("clerk"));
    // Once a user is logged in, OnClose lets the window close, and the stop entry is written to
    // one of the log files in m_LogDir.
    EXPECT_TRUE(m_Frame.close());
    EXPECT_FALSE(m_Frame.isVisible());
    std::string statistics;
    for (const auto& entry : std::filesystem::directory_iterator(m_LogDir)) {
        statistics += TempHome::Read(entry.path().string());
    }
    EXPECT_NE(statistics.find("<TD>Vantrell Stopped</TD>"), std::string::npos);
}

TEST_F(MainFrameWindowTest, NoticesFromTenThreadsReachTheRightLogWindows) {
    m_Controller.Attach();
    ASSERT_TRUE(m_Controller.CreateLogWindows(m_LogDir, 0));
    ASSERT_TRUE(m_Frame.CreateLogViews());
    m_Frame.show();
    // Thread t posts all its notices to log type t % kLogTypeCount, so the notices spread across
    // the types.
    constexpr int kThreads = 10;
    constexpr int kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                PostEventNotice(kActionSMSMessageSent, "thread " + std::to_string(t), t % kLogTypeCount);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Rows appear only as this thread processes events, so events are pumped until the all-log
    // view (slot 0) holds every notice, 10 × 50 = 500.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return m_Frame.LogFrame(0)->View()->model()->rowCount() == kThreads * kEach; }));
    for (int type = 1; type < kLogTypeCount; ++type) {
        // The count of threads t in 0..9 with t % 7 == type. For type 1 it is (10 - 1 + 6) / 7 = 2
        // (threads 1 and 8), giving 100 rows; for type 3 it is 13 / 7 = 1, giving 50 rows.
        const int threads_of_type = (kThreads - type + kLogTypeCount - 1) / kLogTypeCount;
        EXPECT_EQ(m_Frame.LogFrame(type)->View()->model()->rowCount(), threads_of_type * kEach) << type;
    }
    // Each window shows only its own type: thread 3's notices are in the notification log (type 3).
    QAbstractItemModel* notification = m_Frame.LogFrame(3)->View()->model();
    // Column 2 of a log row holds the notice text.
    EXPECT_EQ(notification->data(notification->index(0, 2)).toString(), "thread 3");
    EXPECT_EQ(notification->headerData(0, Qt::Horizontal).toString(), "DATE/TIME");
    EXPECT_EQ(m_Frame.LogFrame(3)->accessibleName(), "Notification Log");

    // The view commands activate slots 5 and 6 through RunCommand's log-slot branch.
    m_Frame.RunCommand(kViewErrorLog);
    EXPECT_EQ(m_Frame.WorkArea()->activeSubWindow(), m_Frame.LogFrame(5));
    m_Frame.RunCommand(kViewMulticastLog);
    EXPECT_EQ(m_Frame.WorkArea()->activeSubWindow(), m_Frame.LogFrame(6));
}

TEST_F(MainFrameWindowTest, StatusBarTextsOfTheStartStopCommands) {
    // Nothing is running in a fresh controller, so each start/stop tip offers to start.
    EXPECT_EQ(m_Frame.Action(kStartStopSmsSpooler)->statusTip(), "Start SMS Spooler Processor");
    EXPECT_EQ(m_Frame.Action(kStartStopWebServer)->statusTip(), "Start Web Server");
    EXPECT_EQ(m_Frame.Action(kStartStopServiceRequestSpoolerToolbar)->statusTip(),
              "Start SMS Service Request Processor");
    EXPECT_FALSE(m_Frame.Action(kViewAllLog)->statusTip().isEmpty());
    EXPECT_EQ(m_Frame.statusBar()->currentMessage(), "Ready");
    // Every toolbar button and menu carries its caption for assistive tools.
    for (QToolBar* bar : {m_Frame.MainToolBar(), m_Frame.ServerToolBar()}) {
        EXPECT_FALSE(bar->accessibleName().isEmpty());
        for (QAction* action : bar->actions()) {
            if (!action->isSeparator()) {
                // Each non-separator toolbar button has an accessible name, set from its caption
                // in BuildToolBars.
                EXPECT_FALSE(bar->widgetForAction(action)->accessibleName().isEmpty())
                    << action->text().toStdString();
            }
        }
    }
    for (int position = 0; position < MenuPosition::kCount; ++position) {
        // Bar-level command positions have no menu, so their null slots are skipped.
        if (QMenu* menu = m_Frame.Popup(position)) {
            EXPECT_FALSE(menu->accessibleName().isEmpty()) << position;
        }
    }
}

TEST_F(MainFrameWindowTest, PluginProgramsMenuIsRebuiltAtLoginAndStartsItsPrograms) {
    const std::string marker = m_Home.Path() + "/reports.out";
    const std::string program =
        m_Home.Write("programs/reports.sh", "#!/bin/sh\necho started > \"" + marker + "\"\n");
    // The script has to be executable for the Plugins menu entry to start it.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const std::string entry = std::string(kTestRoot) + "\\Plugins\\#1";
    RegistryStore::CreateKey(entry);
    RegistryStore::WriteString(entry, "Name", "Reports");
    RegistryStore::WriteString(entry, "Path", program);

    // The administrator login reads the Plugins key and rebuilds the menu with one entry named
    // Reports.
    m_Controller.OnLoginResult(kLoginAdministrator, std::string("chief"));
    const auto actions = m_Frame.Popup(MenuPosition::kPlugins)->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->text(), "Reports");
    actions[0]->trigger();
    // The program runs apart from the test, so events are pumped until the marker file holds its
    // output.
    EXPECT_TRUE(ProcessEventsUntil([&] { return TempHome::Read(marker) == "started\n"; }));
}

TEST_F(MainFrameWindowTest, ConsoleCommandsWithoutTheirDialogSaySo) {
    for (int id : {kMobileNumbers, kMulticastUsers, kVantrellUsers, kUserServiceAccess, kPopServerMapping,
                   kSmsServices, kScriptRegistration, kSpoolFiles, kPluginManager}) {
        // Each of these ids must have a non-empty entry that the console managers installed.
        EXPECT_TRUE(m_Frame.m_ConsoleCommands.count(id) == 1 && m_Frame.m_ConsoleCommands[id]) << id;
    }
    bool opened = false;
    m_Frame.m_ConsoleCommands[kMobileNumbers] = [&] { opened = true; };
    m_Frame.RunCommand(kMobileNumbers);
    EXPECT_TRUE(opened);
    // With the entry removed, RunCommand falls through to the not-available message, the only host
    // message here.
    m_Frame.m_ConsoleCommands.erase(kPopServerMapping);
    m_Frame.RunCommand(kPopServerMapping);
    EXPECT_EQ(m_Messages.m_Texts.size(), 1u);
}

TEST_F(MainFrameWindowTest, FilterCommandShowsTheFilterPageAndThePropertiesCommandShowsTheLastPagesAgain) {
    const std::string filter = std::string(kTestRoot) + "\\System\\Filter";
    ASSERT_EQ(RegistryStore::CreateKey(filter), kRegistrySuccess);
    // The sheet's filter page reads this value back from the registry as 3.
    ASSERT_EQ(RegistryStore::WriteDword(filter, "MobileNumberRepeatationCount", 3), kRegistrySuccess);
    m_Controller.OnLoginResult(kLoginAdministrator, std::string("chief"));
    m_Frame.show();

    // Before any settings command the sheet holds no pages, and a sheet without pages is not shown.
    EXPECT_TRUE(WithSheet(kEditProperties).empty());
    EXPECT_FALSE(m_Frame.statusBar()->currentMessage().isEmpty());

    EXPECT_EQ(WithSheet(kFilterProperties,
                        [](CConfigSheet& sheet) {
                            auto* page = dynamic_cast<CFilterPage*>(sheet.Page(0));
                            ASSERT_NE(page, nullptr);
                            EXPECT_EQ(page->Number(4)->value(), 3);
                            EXPECT_TRUE(page->Number(4)->isEnabled());
                            // Changing field 4 enables Apply, and OK writes 7 back to the registry
                            // value.
                            page->Number(4)->setValue(7);
                            EXPECT_TRUE(sheet.ApplyButton()->isEnabled());
                            sheet.OkButton()->click();
                        }),
              (std::vector<std::string>{"Filter Manager"}));
    RegistryValue value;
    ASSERT_EQ(RegistryStore::ReadValue(filter, "MobileNumberRepeatationCount", value), kRegistrySuccess);
    EXPECT_EQ(value.number, 7u);

    // The properties command shows the same topic again, reloaded from the registry.
    int shown = 0;
    // The properties command replays the last topic, and the page reloads the stored 7 rather than
    // the 3 it first showed.
    EXPECT_EQ(WithSheet(kEditProperties,
                        [&](CConfigSheet& sheet) {
                            shown = dynamic_cast<CFilterPage&>(*sheet.Page(0)).Number(4)->value();
                        }),
              (std::vector<std::string>{"Filter Manager"}));
    EXPECT_EQ(shown, 7);
    EXPECT_EQ(WithSheet(kServersAndSpoolers),
              (std::vector<std::string>{"Server Configuration", "Spool Processing Configuration"}));
    // After the servers command, the properties command replays that topic's two pages instead of
    // the filter page.
    EXPECT_EQ(WithSheet(kEditProperties),
              (std::vector<std::string>{"Server Configuration", "Spool Processing Configuration"}));
    EXPECT_EQ(m_Frame.StatusText(kFilterProperties), "Manage Filtering Settings");
    EXPECT_TRUE(m_Messages.m_Texts.empty());
}

TEST_F(MainFrameWindowTest, CtrlNOpensAFurtherSetOfLogWindowsAndOnlyTheNewestSetTakesNotices) {
    m_Controller.Attach();
    ASSERT_TRUE(m_Controller.CreateLogWindows(m_LogDir, 0));
    ASSERT_TRUE(m_Frame.CreateLogViews());
    QWindow* window = ActiveWindow();
    PostEventNotice(kActionSMSMessageSent, "before", LOG_SMS);
    CChildFrame* first_all = m_Frame.LogFrame(LOG_ALL);
    CChildFrame* first_sms = m_Frame.LogFrame(LOG_SMS);
    ASSERT_TRUE(ProcessEventsUntil([&] { return first_all->View()->model()->rowCount() == 1; }));

    // Ctrl+N is the window-wide shortcut of the New command and adds a second set of frames,
    // giving 2 × kLogTypeCount subwindows.
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(m_Frame.WorkArea()->subWindowList().size(), 2 * kLogTypeCount);
    ASSERT_NE(m_Frame.LogFrame(LOG_ALL), first_all);
    EXPECT_EQ(m_Frame.WorkArea()->activeSubWindow(), m_Frame.LogFrame(LOG_ALL));
    // The second set carries the " (2)" suffix, and its all-log view starts empty.
    EXPECT_EQ(m_Frame.LogFrame(LOG_ALL)->accessibleName(), "All Log (2)");
    EXPECT_EQ(m_Frame.LogFrame(LOG_ALL)->View()->model()->rowCount(), 0);

    PostEventNotice(kActionSMSMessageSent, "after", LOG_SMS);
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return m_Frame.LogFrame(LOG_SMS)->View()->model()->rowCount() == 1; }));
    QAbstractItemModel* newest = m_Frame.LogFrame(LOG_ALL)->View()->model();
    EXPECT_EQ(newest->data(newest->index(0, 2)).toString(), "after");
    // The first set keeps its one row and receives nothing after Ctrl+N.
    EXPECT_EQ(first_all->View()->model()->rowCount(), 1) << "the first set keeps its rows and takes no more";
    EXPECT_EQ(first_sms->View()->model()->rowCount(), 1);
    m_Frame.RunCommand(kViewSmsLog);
    EXPECT_EQ(m_Frame.WorkArea()->activeSubWindow(), m_Frame.LogFrame(LOG_SMS));

    m_Controller.OnLoginResult(kLoginUser, std::string("clerk"));
    ASSERT_TRUE(m_Frame.close());
    std::string statistics;
    for (const auto& entry : std::filesystem::directory_iterator(m_LogDir)) {
        statistics += TempHome::Read(entry.path().string());
    }
    // One start and one stop: a further set of windows is no new start of the gateway.
    EXPECT_EQ(statistics.find("Vantrell Started"), statistics.rfind("Vantrell Started"));
    EXPECT_EQ(statistics.find("Vantrell Stopped"), statistics.rfind("Vantrell Stopped"));
    EXPECT_NE(statistics.find("<TD>after</TD>"), std::string::npos);
}

TEST_F(MainFrameWindowTest, F1ShowsTheHelpAndShiftF1EntersContextHelp) {
    QWindow* window = ActiveWindow();
    ASSERT_EQ(m_Frame.HelpWindow(), nullptr);
    // The first F1 creates the help window, which stays non-modal.
    QTest::keyClick(window, Qt::Key_F1);
    CHelpWindow* help = m_Frame.HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_FALSE(help->isModal());
    EXPECT_EQ(help->windowTitle(), "Vantrell Help");
    const QString text = help->Browser()->toPlainText();
    for (const char* expected : {"System Properties", "Start Web Server / Stop Web Server", "Ctrl+N",
                                 "Manage the console's users"}) {
        EXPECT_TRUE(text.contains(QString::fromLatin1(expected))) << expected;
    }
    SaveScreenshot(*help, "help_window");
    // Closing only hides the window; the QPointer stays set, so the next F1 reuses the same
    // window.
    help->close();
    window = ActiveWindow();
    QTest::keyClick(window, Qt::Key_F1);
    EXPECT_EQ(m_Frame.HelpWindow(), help) << "one help window, shown again";
    EXPECT_TRUE(help->isVisible());
    help->close();

    window = ActiveWindow();
    QTest::keyClick(window, Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_TRUE(QWhatsThis::inWhatsThisMode());
    // What's This mode is left again, so the following checks and tests do not run inside it.
    QWhatsThis::leaveWhatsThisMode();
    // What's This text is the action's status tip.
    EXPECT_EQ(m_Frame.Action(kStartStopWebServer)->whatsThis(), "Start Web Server");
}

TEST_F(MainFrameWindowTest, LockKeysLightAndClearTheirStatusBarPanes) {
    QWindow* window = ActiveWindow();
    CKeyIndicators* indicators = m_Frame.KeyIndicators();
    const struct {
        const char* name;
        Qt::Key key;
        CKeyIndicators::Lock lock;
    } cases[] = {
        {"CAP", Qt::Key_CapsLock, CKeyIndicators::kCapsLock},
        {"NUM", Qt::Key_NumLock, CKeyIndicators::kNumLock},
        {"SCRL", Qt::Key_ScrollLock, CKeyIndicators::kScrollLock},
    };
    for (const auto& c : cases) {
        // The panes are found in the status bar by the object names CAP, NUM and SCRL.
        QLabel* pane = m_Frame.statusBar()->findChild<QLabel*>(QString::fromLatin1(c.name));
        ASSERT_EQ(pane, indicators->Pane(c.lock)) << c.name;
        EXPECT_TRUE(pane->text().isEmpty()) << c.name;
        // The first press of a lock key shows its name and marks the pane "on"; a second press
        // clears it again.
        QTest::keyClick(window, c.key);
        EXPECT_EQ(pane->text(), QString::fromLatin1(c.name));
        EXPECT_EQ(pane->accessibleDescription(), "on") << c.name;
        QTest::keyClick(window, Qt::Key_A);
        EXPECT_EQ(pane->text(), QString::fromLatin1(c.name)) << "other keys leave " << c.name << " alone";
        QTest::keyClick(window, c.key);
        EXPECT_TRUE(pane->text().isEmpty()) << c.name;
    }
    // One more Caps Lock press leaves caps lock on and num lock off for the final checks and the
    // screenshot.
    QTest::keyClick(window, Qt::Key_CapsLock);
    SaveScreenshot(m_Frame, "console_caps_lock_on");
    EXPECT_TRUE(indicators->IsOn(CKeyIndicators::kCapsLock));
    EXPECT_FALSE(indicators->IsOn(CKeyIndicators::kNumLock));
}

}  // namespace

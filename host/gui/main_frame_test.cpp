// The console window over a controller without services: menus per role, the close gate, notices
// from many threads in the right log windows, the status bar texts.
#include "host/gui/main_frame.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

#include <filesystem>
#include <thread>
#include <vector>

#include "host/core/host_test_support.h"
#include "host/core/login_state.h"
#include "host/gui/gui_test_support.h"
#include "testing/support/temp_home.h"

namespace {

using namespace Command;

class MainFrameWindowTest : public ::testing::Test {
protected:
    MainFrameWindowTest() {
        SetLoginState(kLoginNobody);
        RegistryStore::CreateKey(std::string(kTestRoot) + "\\Plugins");
        m_LogDir = m_Home.Path() + "/logs";
        std::filesystem::create_directories(m_LogDir);
        m_Controller.m_LoginListener = [this](std::int32_t role) { m_Frame.OnLoginResult(role); };
    }
    ~MainFrameWindowTest() override { m_Controller.m_LoginListener = nullptr; }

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
    EXPECT_EQ(m_Frame.menuBar()->actions().size(), 10);

    m_Controller.OnLoginResult(kLoginNobody, std::string());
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
    EXPECT_TRUE(m_Frame.findChild<QLabel*>("Login")->text().contains("clerk"));

    m_Controller.OnLoginResult(kLoginAdministrator, std::string("chief"));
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
    EXPECT_FALSE(m_Frame.close());
    EXPECT_TRUE(m_Frame.isVisible());
    m_Frame.RunCommand(kExit);
    EXPECT_TRUE(m_Frame.isVisible()) << "the exit command is refused the same way";

    m_Controller.OnLoginResult(kLoginUser, std::string("clerk"));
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
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return m_Frame.LogFrame(0)->View()->model()->rowCount() == kThreads * kEach; }));
    for (int type = 1; type < kLogTypeCount; ++type) {
        const int threads_of_type = (kThreads - type + kLogTypeCount - 1) / kLogTypeCount;
        EXPECT_EQ(m_Frame.LogFrame(type)->View()->model()->rowCount(), threads_of_type * kEach) << type;
    }
    // Each window shows only its own type: thread 3's notices are in the notification log (type 3).
    QAbstractItemModel* notification = m_Frame.LogFrame(3)->View()->model();
    EXPECT_EQ(notification->data(notification->index(0, 2)).toString(), "thread 3");
    EXPECT_EQ(notification->headerData(0, Qt::Horizontal).toString(), "DATE/TIME");
    EXPECT_EQ(m_Frame.LogFrame(3)->accessibleName(), "Notification Log");

    m_Frame.RunCommand(kViewErrorLog);
    EXPECT_EQ(m_Frame.WorkArea()->activeSubWindow(), m_Frame.LogFrame(5));
    m_Frame.RunCommand(kViewMulticastLog);
    EXPECT_EQ(m_Frame.WorkArea()->activeSubWindow(), m_Frame.LogFrame(6));
}

TEST_F(MainFrameWindowTest, StatusBarTextsOfTheStartStopCommands) {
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
                EXPECT_FALSE(bar->widgetForAction(action)->accessibleName().isEmpty())
                    << action->text().toStdString();
            }
        }
    }
    for (int position = 0; position < MenuPosition::kCount; ++position) {
        if (QMenu* menu = m_Frame.Popup(position)) {
            EXPECT_FALSE(menu->accessibleName().isEmpty()) << position;
        }
    }
}

TEST_F(MainFrameWindowTest, PluginProgramsMenuIsRebuiltAtLoginAndStartsItsPrograms) {
    const std::string marker = m_Home.Path() + "/reports.out";
    const std::string program =
        m_Home.Write("programs/reports.sh", "#!/bin/sh\necho started > \"" + marker + "\"\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const std::string entry = std::string(kTestRoot) + "\\Plugins\\#1";
    RegistryStore::CreateKey(entry);
    RegistryStore::WriteString(entry, "Name", "Reports");
    RegistryStore::WriteString(entry, "Path", program);

    m_Controller.OnLoginResult(kLoginAdministrator, std::string("chief"));
    const auto actions = m_Frame.Popup(MenuPosition::kPlugins)->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->text(), "Reports");
    actions[0]->trigger();
    EXPECT_TRUE(ProcessEventsUntil([&] { return TempHome::Read(marker) == "started\n"; }));
}

TEST_F(MainFrameWindowTest, ConsoleCommandsWithoutTheirDialogSaySo) {
    for (int id : {kMobileNumbers, kMulticastUsers, kVantrellUsers, kUserServiceAccess, kPopServerMapping,
                   kSmsServices, kScriptRegistration, kSpoolFiles, kPluginManager}) {
        EXPECT_TRUE(m_Frame.m_ConsoleCommands.count(id) == 1 && m_Frame.m_ConsoleCommands[id]) << id;
    }
    bool opened = false;
    m_Frame.m_ConsoleCommands[kMobileNumbers] = [&] { opened = true; };
    m_Frame.RunCommand(kMobileNumbers);
    EXPECT_TRUE(opened);
    m_Frame.m_ConsoleCommands.erase(kPopServerMapping);
    m_Frame.RunCommand(kPopServerMapping);
    EXPECT_EQ(m_Messages.m_Texts.size(), 1u);
}

}  // namespace

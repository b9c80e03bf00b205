// The windowed host as a whole: start-up on a fresh instance with the test plug-ins, the login
// dialog against the real Administrators table, the console after login (rendered to a PNG), the
// start/stop commands; and the program itself without a display and stopped by SIGTERM.
#include "host/gui/windowed_host.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <QMenu>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <thread>

#include "common/db/db_statement.h"
#include "host/core/database_connection.h"
#include "host/core/host_test_support.h"
#include "host/core/login_state.h"
#include "host/core/password_scrambler.h"
#include "host/gui/gui_test_support.h"
#include "host/gui/splash_window.h"
#include "testing/support/child_process.h"
#include "testing/support/temp_home.h"

namespace {

using namespace Command;

// The built host program, used by the child-process tests.
const std::string kHost = std::string(VANTRELL_BIN_DIR) + "/vantrell";

// Concatenates every .html file directly in the directory, so a test can search for a table cell
// without knowing which file holds it.
std::string Statistics(const std::string& log_dir) {
    std::string bytes;
    for (const auto& entry : std::filesystem::directory_iterator(log_dir)) {
        if (entry.path().extension() == ".html") {
            bytes += TempHome::Read(entry.path().string());
        }
    }
    return bytes;
}

// Every test on the suite's one instance.
class WindowedHostTest : public HostInstanceTest {
protected:
    void SetUp() override {
        HostInstanceTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        GuiApplication();
        // A shown splash would swallow the first simulated key or mouse press, so splashes stay
        // off for these tests.
        CSplashWindow::EnableSplashScreen(false);
        SetLoginState(kLoginNobody);
        WritePluginEntry("Spoolers", "#1", "Vantrell SMS Request Processor", TestPlugin("TestSpooler"), 1, 2,
                         m_SpoolDir);
        // The spool file gives the SMS log one more row besides the posted samples.
        s_pHome->Write("spool/test/SMS0001.tmp", "hello");
    }
    // Turns the splash back on so later tests in the process see the default again.
    void TearDown() override { CSplashWindow::EnableSplashScreen(true); }
};

// Posts a few notices of the kinds a running gateway shows, as plug-in threads would.
void PostSampleNotices() {
    // Posting from another thread and joining follows the plug-in threads' cross-thread path; the
    // rows still appear only once events are processed.
    std::thread([] {
        PostEventNotice(kActionMailReceived, std::string("orders@example.com"), LOG_MAIL);
        PostEventNotice(kActionMailQueuedForSMS, std::string("+15550100002"), LOG_MAIL);
        PostEventNotice(kActionConnectingToSMSC, std::string("127.0.0.1:7070"), LOG_SMS);
        PostEventNotice(kActionLoggingOnToSMSC, std::string("simulator"), LOG_SMS);
        PostEventNotice(kActionSMSMessageSent, std::string("+15550100002"), LOG_SMS);
        PostEventNotice(kActionSMSServiceRequestReceived, std::string("+15550100001"), LOG_SMS);
        PostEventNotice(kActionErrorSendingSMSMessage, std::string("+15550100009 (no answer)"), LOG_ERROR);
        PostEventNotice(kActionMulticastRequestReceived, std::string("group weather"), LOG_MULTICAST);
    }).join();
}

TEST_F(WindowedHostTest, StartUpLoginAndTheConsoleAfterwards) {
    WindowedFrontEnd front_end;
    RecordingHostMessages messages;  // boxes are recorded, not shown
    CVantrellApp app(front_end, s_pHome->Path() + "/logs");
    front_end.SetApplication(&app);

    bool answered = false;
    // A zero timer fires inside the dialog's own modal loop, once start-up's ShowLogin has opened
    // it.
    QTimer::singleShot(0, [&] {
        CLoginDlg* dialog = front_end.LoginDialog();
        ASSERT_NE(dialog, nullptr) << "the login dialog is up after start-up";
        // A console administrator, stored scrambled as the user dialogs store it.
        DbStatement insert(*SharedDatabaseConnection());
        // The row is inserted only when the dialog is up, after start-up has opened the shared
        // database.
        ASSERT_TRUE(insert.Execute(
            "INSERT INTO Administrators (UserId, Passwd, IsAdmin) VALUES (?, ?, 1)",
            {DbValue("operator.on.duty"), DbValue(EncryptPassword("operator.on.duty", "pw7"))}))
            << insert.ErrorText();
        QTest::keyClicks(dialog->LoginIdEdit(), "operator.on.duty");
        QTest::keyClicks(dialog->PasswordEdit(), "pw7");
        QTest::mouseClick(dialog->LoginButton(), Qt::LeftButton);
        answered = true;
    });
    // InitInstance returns only after the login dialog has closed.
    ASSERT_TRUE(app.InitInstance()) << ::testing::PrintToString(messages.m_Texts);
    EXPECT_TRUE(answered);
    CMainFrame* frame = front_end.MainFrame();
    ASSERT_NE(frame, nullptr);
    // The login result may arrive through queued events, so the test processes events until the
    // state changes.
    ASSERT_TRUE(ProcessEventsUntil([] { return GetLoginState() == kLoginAdministrator; }));
    EXPECT_TRUE(messages.m_Texts.empty()) << "a fresh instance logs in without a registry message: "
                                          << ::testing::PrintToString(messages.m_Texts);
    EXPECT_TRUE(frame->Action(kMulticastUsers)->isVisible());
    EXPECT_TRUE(frame->findChild<QLabel*>("Login")->text().contains("operator.on.duty"));

    PostSampleNotices();
    QAbstractItemModel* all = frame->LogFrame(0)->View()->model();
    ASSERT_TRUE(ProcessEventsUntil([&] { return all->rowCount() >= 11; })) << all->rowCount();
    // Rows are newest first, and the multicast notice was the last one posted.
    EXPECT_EQ(all->data(all->index(0, 1)).toString(), "Multicast Request Received") << "newest first";
    EXPECT_GE(frame->LogFrame(LOG_SMS)->View()->model()->rowCount(), 5) << "four samples and the spool file";
    EXPECT_EQ(frame->LogFrame(LOG_MULTICAST)->View()->model()->rowCount(), 1);

    // The text-message spooler's start/stop command and the status bar's text for it.
    EXPECT_EQ(frame->Action(kStartStopSmsSpooler)->statusTip(), "Stop SMS Spooler Processor");
    // Stops the spooler; the second run starts it again, and each toggle adds a log row, which
    // explains the higher count waited for below.
    frame->RunCommand(kStartStopSmsSpooler);
    EXPECT_FALSE(app.MainFrame()->RunningFlag(2));
    EXPECT_EQ(frame->Action(kStartStopSmsSpooler)->statusTip(), "Start SMS Spooler Processor");
    EXPECT_EQ(frame->statusBar()->currentMessage(), "Start SMS Spooler Processor");
    frame->RunCommand(kStartStopSmsSpooler);
    EXPECT_TRUE(app.MainFrame()->RunningFlag(2));
    EXPECT_EQ(frame->Action(kStartStopSmsSpooler)->statusTip(), "Stop SMS Spooler Processor");
    ASSERT_TRUE(ProcessEventsUntil([&] { return all->rowCount() >= 13; }));

    // A normal window at a fixed size gives the screenshots a repeatable size.
    frame->showNormal();
    frame->resize(1180, 640);
    frame->RunCommand(kViewAllLog);
    frame->statusBar()->showMessage("Ready");
    QApplication::processEvents();
    EXPECT_FALSE(SaveScreenshot(*frame, "main_window").empty());
    frame->RunCommand(kViewSmsLog);
    QApplication::processEvents();
    EXPECT_FALSE(SaveScreenshot(*frame, "main_window_sms_log").empty());

    // The properties button drops the Properties menu down below itself.
    frame->RunCommand(kPropertiesDropDown);
    // The popup appears asynchronously, so the test waits for it.
    EXPECT_TRUE(ProcessEventsUntil([&] { return frame->Popup(MenuPosition::kProperties)->isVisible(); }));
    frame->Popup(MenuPosition::kProperties)->hide();

    // Login/Logout while logged in logs out: the console is restricted and refuses to close.
    frame->RunCommand(kLoginLogout);
    EXPECT_EQ(GetLoginState(), kLoginNobody);
    EXPECT_FALSE(frame->ServerToolBar()->isVisible());
    EXPECT_FALSE(frame->Action(kExit)->isEnabled());
    // With nobody logged in, the window refuses to close.
    EXPECT_FALSE(frame->close());
    // And logs in again through the dialog.
    QTimer::singleShot(0, [&] {
        ASSERT_NE(front_end.LoginDialog(), nullptr);
        QTest::keyClicks(front_end.LoginDialog()->LoginIdEdit(), "operator.on.duty");
        QTest::keyClicks(front_end.LoginDialog()->PasswordEdit(), "pw7");
        QTest::mouseClick(front_end.LoginDialog()->LoginButton(), Qt::LeftButton);
    });
    frame->RunCommand(kLoginLogout);
    ASSERT_TRUE(ProcessEventsUntil([] { return GetLoginState() == kLoginAdministrator; }));
    EXPECT_TRUE(messages.m_Texts.empty()) << ::testing::PrintToString(messages.m_Texts);

    // Closing while logged in stops the services, checked through both the frame and the
    // statistics log.
    EXPECT_TRUE(frame->close()) << "logged in: the console closes and stops the gateway";
    EXPECT_EQ(app.MainFrame()->Services(), nullptr);
    EXPECT_NE(Statistics(s_pHome->Path() + "/logs").find("<TD>Vantrell Stopped</TD>"), std::string::npos);
}

TEST_F(WindowedHostTest, CancelledLoginLeavesTheConsoleRestricted) {
    WindowedFrontEnd front_end;
    RecordingHostMessages messages;
    CVantrellApp app(front_end, s_pHome->Path() + "/logs");
    front_end.SetApplication(&app);
    QTimer::singleShot(0, [&] {
        ASSERT_NE(front_end.LoginDialog(), nullptr);
        // Cancelling closes the dialog without logging in.
        QTest::mouseClick(front_end.LoginDialog()->CancelButton(), Qt::LeftButton);
    });
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = front_end.MainFrame();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !frame->ServerToolBar()->isVisible(); }));
    EXPECT_EQ(GetLoginState(), kLoginNobody);
    EXPECT_FALSE(frame->Popup(MenuPosition::kProperties)->menuAction()->isEnabled());
    EXPECT_TRUE(messages.m_Texts.empty()) << ::testing::PrintToString(messages.m_Texts);
    EXPECT_FALSE(frame->close()) << "nobody logged in";
    // The refused close left the services running, so they are stopped explicitly before the
    // application object is destroyed.
    EXPECT_NE(app.MainFrame()->Services(), nullptr);
    app.MainFrame()->CloseServices();
}

TEST(WindowedProgramTest, WithoutADisplaySaysSoInOneLineAndFails) {
    // The display variables are blanked so Qt finds no display; the program should fail with a
    // one-line message naming the display and the --headless switch.
    ChildProcess host({kHost}, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
    ASSERT_TRUE(host.Started());
    EXPECT_NE(host.Wait(), 0);
    EXPECT_EQ(host.Occurrences("\n"), 1) << host.Output();
    EXPECT_NE(host.Output().find("--headless"), std::string::npos) << host.Output();
    EXPECT_NE(host.Output().find("display"), std::string::npos) << host.Output();
}

TEST(WindowedProgramTest, SigtermEndsTheWindowedHostAsItEndsTheHeadlessOne) {
    // Setting up an instance needs the setup program.
    if (!std::filesystem::exists(SetupProgram())) {
        GTEST_SKIP() << "vantrell-setup is not built";
    }
    TempHome home;
    ASSERT_TRUE(SetUpInstance(home.Path()));
    const std::string root = kTestRoot;
    // Removes any plug-in keys already registered, so only the two test plug-ins below are loaded.
    RegistryStore::DeleteKey(root + "\\Spoolers");
    RegistryStore::DeleteKey(root + "\\Servers");
    std::filesystem::create_directories(home.Path() + "/spool/test");
    WritePluginEntry("Spoolers", "#1", "Vantrell SMS Request Processor", TestPlugin("TestSpooler"), 1, 2,
                     home.Path() + "/spool/test");
    WritePluginEntry("Servers", "MessageServer", "Vantrell SMS Service Request Server",
                     TestPlugin("TestServer"), 1, 2);
    // The instance's own data source, whatever an earlier test of this process selected.
    ChildProcess host(
        {kHost, "--nosplash"},
        {"QT_QPA_PLATFORM=offscreen", "ODBCINI=" + home.Path() + "/odbc.ini", "ODBCSYSINI=" + home.Path()});
    ASSERT_TRUE(host.Started());
    // Started when the plug-ins were started; the login dialog is up (or about to be) then.
    bool started = false;
    // Polls the trace up to 1000 times at 10 ms intervals, about ten seconds in all.
    for (int i = 0; i < 1000 && !started; ++i) {
        started = CountTrace("InitInstance threads 2") > 0;
        if (!started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // On timeout the child is terminated and waited for before the assertion fails, so no process
    // outlives the test.
    if (!started) {
        host.Signal(SIGTERM);
        host.Wait();
    }
    ASSERT_TRUE(started) << host.Output() << ::testing::PrintToString(PluginTrace());
    host.Signal(SIGTERM);
    // A zero exit and each plug-in destroyed exactly once show that SIGTERM ran the same orderly
    // shutdown as closing the console.
    EXPECT_EQ(host.Wait(), 0) << host.Output();
    EXPECT_EQ(CountTrace("~CTestSpooler"), 1);
    EXPECT_EQ(CountTrace("~CTestServer"), 1);
    EXPECT_NE(Statistics(home.Path() + "/logs").find("<TD>Vantrell Stopped</TD>"), std::string::npos);
}

}  // namespace

/*
 * Tests the spooler monitor as the main frame controller runs it: each test first writes the
 * spooler's list entry and the monitor's interval to the test registry, then starts the services.
 * They check the restart of a spooler whose thread ended, a single box while one is open, checks
 * that go on while a box stays open, the toggle that stops and starts spooler and monitor
 * together, and the monitor staying off. CountTrace("InitSpooler") tells how many spooler objects
 * were made.
 */
#include "host/core/spooler_monitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/debug_log.h"
#include "host/core/host_test_support.h"
#include "host/core/login_state.h"
#include "host/core/main_frame_controller.h"
#include "platform/timing_profile.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"

namespace {

constexpr const char* kSmsSpooler = "Vantrell SMS Request Processor";

// Every test on the suite's one instance.
class SpoolerMonitorTest : public HostInstanceTest {
protected:
    void SetUp() override {
        HostInstanceTest::SetUp();
        // A skipped instance has no registry to clean.
        if (IsSkipped()) {
            return;
        }
        // Every test starts with no Monitor\Kestlebury subkey, so Init fails until SetInterval
        // writes it; StaysOffWithoutKeyOrInterval depends on this.
        RegistryStore::DeleteKey(std::string(kTestRoot) + "\\Monitor\\Kestlebury");
    }
    void ListSpooler(const std::string& plugin) {
        // Written before StartServices, which loads the list; the spooler runs from the test
        // plug-in named here.
        WritePluginEntry("Spoolers", "#1", kSmsSpooler, TestPlugin(plugin), 1, 2, m_SpoolDir);
    }
    static void SetInterval(DWORD seconds) {
        const std::string key = std::string(kTestRoot) + "\\Monitor\\Kestlebury";
        RegistryStore::CreateKey(key);
        // The monitor only logs this value.
        RegistryStore::WriteString(key, "spooler", "Kestlebury");
        // Seconds; the monitor multiplies them by 1000 for its timer's period in milliseconds.
        RegistryStore::WriteDword(key, "interval", seconds);
    }
    // Waits (a few seconds at most) until the spooler's thread has ended by itself.
    static bool WaitUntilStopped(CServiceManager& services) {
        // 400 polls of 5 ms give at most 2 s.
        for (int i = 0; i < 400 && services.IsSpoolerRunning(kSmsSpooler); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !services.IsSpoolerRunning(kSmsSpooler);
    }

    // Declared before m_App so they exist when it is built; QCoreApplication keeps a reference to
    // the argument count. The application is what runs the QTimer and the queued ticks.
    int m_nArgc = 1;
    char m_Arg0[8] = "test";
    char* m_Argv[1] = {m_Arg0};
    QCoreApplication m_App{m_nArgc, m_Argv};
    RecordingHostMessages m_Messages;
};

TEST_F(SpoolerMonitorTest, RestartsTheSpoolerWhoseThreadEnded) {
    ListSpooler("TestSpoolerEndsByItself");
    SetInterval(30);
    CMainFrameController frame;
    frame.Attach();
    ASSERT_TRUE(frame.StartServices(s_pHome->Path() + "/logs"));
    ASSERT_TRUE(frame.Monitor().IsRunning()) << "the spooler is active, so the monitor runs";
    EXPECT_EQ(frame.Monitor().GetInterval(), 30u);
    // Without this wait the tick could still see the thread alive and show a box instead of asking
    // for a restart.
    ASSERT_TRUE(WaitUntilStopped(*frame.Services()));
    EXPECT_EQ(CountTrace("InitSpooler"), 1);

    // Called directly rather than waiting 30 s for the timer.
    frame.Monitor().Tick();

    // The restart goes through the main window message; Stop forgot the ended object, so Start
    // made a new one.
    EXPECT_EQ(CountTrace("InitSpooler"), 2) << "the restart made a new spooler object and thread";
    EXPECT_TRUE(frame.Services()->IsSpoolerActive(kSmsSpooler));
    EXPECT_TRUE(m_Messages.m_Texts.empty());
    frame.StopServices();
    EXPECT_FALSE(frame.Monitor().IsRunning());
}

TEST_F(SpoolerMonitorTest, RunningSpoolerGetsOneBoxAtATime) {
    ListSpooler("TestSpooler");
    SetInterval(30);
    CMainFrameController frame;
    frame.Attach();
    ASSERT_TRUE(frame.StartServices(s_pHome->Path() + "/logs"));
    int boxes = 0;
    frame.Monitor().m_ShowBox = [&](const std::string& text) {
        EXPECT_EQ(text, "SMS Spooler is Running");
        ++boxes;
        // Ticks while the modal box is open show no second box.
        frame.Monitor().Tick();
        frame.Monitor().Tick();
    };
    frame.Monitor().Tick();
    EXPECT_EQ(boxes, 1);
    frame.Monitor().Tick();
    // Tick clears the flag once m_ShowBox returns.
    EXPECT_EQ(boxes, 2) << "once the box is closed, the next tick shows one again";
    EXPECT_EQ(CountTrace("InitSpooler"), 1) << "a running spooler is not restarted";
}

// On an unattended console the box of one tick stays open; the timer keeps checking meanwhile.
TEST_F(SpoolerMonitorTest, TheTimerKeepsCheckingWhileABoxIsOpen) {
    ScopedTimingScale fast(0.001);  // the 30 s interval becomes 30 ms
    ListSpooler("TestSpooler");
    SetInterval(30);
    CMainFrameController frame;
    frame.Attach();
    ASSERT_TRUE(frame.StartServices(s_pHome->Path() + "/logs"));
    ASSERT_TRUE(frame.Monitor().IsRunning());
    int boxes = 0;
    bool restart_asked = false;
    // Only the first box does anything; later calls, if any, return at once.
    frame.Monitor().m_ShowBox = [&](const std::string&) {
        if (++boxes > 1) {
            return;
        }
        // The spooler dies while nobody closes the box; the next ticks must see it.
        RecordingMainWindowSink sink;
        // Main window messages sent while the box is open are collected here, so the loop can look
        // for the restart request.
        ScopedMainWindowSink installed(sink);
        frame.Services()->StopSpooler(kSmsSpooler);
        // As the modal box's own loop, until the operator comes back (or long after the next ticks).
        QElapsedTimer open;
        open.start();
        while (!restart_asked && open.elapsed() < 5000) {
            // Timer ticks are posted as queued calls, so they run here; seeing the spooler
            // stopped, each sends the restart message instead of a box.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            for (const MainWindowMessage& message : sink.Take()) {  // the stop's notices among them
                restart_asked =
                    restart_asked || (message.Id == WM_RESTART_SPOOLER && message.Text == kSmsSpooler);
            }
        }
    };
    QElapsedTimer waited;
    waited.start();
    // Up to 5 s for the timer's first tick to open the box; the handler's own loop runs inside
    // this call.
    while (boxes == 0 && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(restart_asked) << "no check ran while the box was open";
    frame.StopServices();
}

TEST_F(SpoolerMonitorTest, StartStopCommandOfTheSpoolerStartsAndStopsTheMonitor) {
    ListSpooler("TestSpooler");
    SetInterval(30);
    CMainFrameController frame;
    frame.Attach();
    ASSERT_TRUE(frame.StartServices(s_pHome->Path() + "/logs"));
    ASSERT_TRUE(frame.Monitor().IsRunning());
    // Stopping by name leaves no object, so the second toggle makes a new one: hence two
    // InitSpooler calls.
    frame.ToggleComponent(2);
    EXPECT_FALSE(frame.RunningFlag(2));
    EXPECT_FALSE(frame.Monitor().IsRunning());
    frame.ToggleComponent(2);
    EXPECT_TRUE(frame.RunningFlag(2));
    EXPECT_TRUE(frame.Monitor().IsRunning());
    EXPECT_EQ(CountTrace("InitSpooler"), 2);
}

TEST_F(SpoolerMonitorTest, StaysOffWithoutKeyOrInterval) {
    CSpoolerMonitor monitor;
    EXPECT_FALSE(monitor.StartMonitor()) << "no Monitor key";
    EXPECT_FALSE(monitor.IsRunning());
    SetInterval(0);
    EXPECT_FALSE(monitor.StartMonitor()) << "interval 0 means monitoring is off";
    EXPECT_FALSE(monitor.IsRunning());
    EXPECT_TRUE(monitor.SetName(""));
    EXPECT_FALSE(monitor.Init());
    // m_Services is unset, so Tick returns after its first log line.
    monitor.Tick();  // no services: nothing happens
}

}  // namespace

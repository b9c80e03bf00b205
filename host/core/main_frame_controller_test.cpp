/*
 * Exercises the controller's message path. In the first test, ten threads post notices while the
 * test pumps a Qt event loop. It then checks that every notice reached the listener, the log
 * models and the statistics files, which must hold one start row and one stop row. A second test
 * posts with no event loop and relies on the controller's destruction to free the queued notices
 * and uninstall the sink. A third sends and posts login results and service messages to a
 * controller that has no services. The fixture gives each test a fresh log folder and resets the
 * login state to nobody.
 */
#include "host/core/main_frame_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <thread>
#include <vector>

#include "host/core/login_state.h"
#include "testing/support/temp_home.h"

namespace {

class MainFrameControllerTest : public ::testing::Test {
protected:
    MainFrameControllerTest() {
        m_LogDir = m_Home.Path() + "/logs";
        std::filesystem::create_directories(m_LogDir);
        SetLoginState(kLoginNobody);
    }
    // Concatenates every file in the log folder, so the checks do not depend on the statistics
    // file's name.
    std::string StatisticsBytes() {
        std::string bytes;
        for (const auto& entry : std::filesystem::directory_iterator(m_LogDir)) {
            bytes += TempHome::Read(entry.path().string());
        }
        return bytes;
    }
    // Overlapping matches are counted too, because each search restarts one character past the
    // previous match.
    static std::size_t Occurrences(const std::string& text, const std::string& part) {
        std::size_t count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }

    TempHome m_Home;
    std::string m_LogDir;
};

}  // namespace

TEST_F(MainFrameControllerTest, TenThreadsPostingAThousandNoticesEachReachTheLogsAndTheFile) {
    int argc = 1;
    char name[] = "host_tests";
    char* argv[] = {name, nullptr};
    // A QCoreApplication must exist for the drain events to be posted and processed.
    QCoreApplication app(argc, argv);
    CMainFrameController frame;
    frame.Attach();
    // A row limit of 0 is passed here, and the checks below expect all 10,000 rows to stay in the
    // models.
    frame.CreateLogWindows(m_LogDir, 0);
    std::size_t heard = 0;
    frame.m_NoticeListener = [&heard](const EventNotice&) { ++heard; };

    constexpr int kThreads = 10;
    constexpr int kEach = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                // Log types cycle from 0 to 6, so types 0 to 2 get two threads each and types 3 to
                // 6 get one. The SMS count relies on type 4 coming only from thread 4.
                PostEventNotice(kActionMessageReceived, "+49" + std::to_string(t * kEach + i), t % 7);
            }
        });
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Events are pumped until every notice has been heard, bounded by 60 seconds so that a lost
    // drain fails the test instead of hanging it.
    while (heard < kThreads * kEach && std::chrono::steady_clock::now() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Handles any drain still queued after the loop ended, before the counts are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(frame.LogWindows()->Model(LOG_ALL).rowCount(), kThreads * kEach);
    EXPECT_EQ(frame.LogWindows()->Model(LOG_SMS).rowCount(), kEach);  // thread 4 posts type 4
    // Closing writes the stop row, so the files can then be checked for all 10,000 notices.
    frame.CloseServices();
    const std::string bytes = StatisticsBytes();
    EXPECT_EQ(Occurrences(bytes, "<TD>Message Received</TD>"), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(Occurrences(bytes, "Vantrell Started"), 1u);
    EXPECT_EQ(Occurrences(bytes, "Vantrell Stopped"), 1u);
}

// Each post returns true while a sink is installed. After the frame is destroyed the port has no
// sink and refuses the post.
TEST_F(MainFrameControllerTest, NoticesQueuedButNeverDeliveredAreFreedWithTheWindow) {
    // No event loop runs: the queued drains never happen. The sanitizer build reports a leak if the
    // queue did not free its notices.
    {
        CMainFrameController frame;
        frame.Attach();
        for (int i = 0; i < 100; ++i) {
            EXPECT_TRUE(PostEventNotice(kActionMailReceived, std::string("undelivered"), LOG_MAIL));
        }
    }
    EXPECT_FALSE(PostEventNotice(kActionMailReceived, std::string("after"), LOG_MAIL));
}

TEST_F(MainFrameControllerTest, LoginResultSetsTheRoleAndMessagesWithoutServicesDoNothing) {
    CMainFrameController frame;
    frame.Attach();
    SendMainWindowMessage(MainWindowMessage::LoginResult(kLoginAdministrator, std::string("admin")));
    EXPECT_EQ(GetLoginState(), kLoginAdministrator);
    EXPECT_EQ(frame.LoginText(), "admin");
    PostMainWindowMessage(MainWindowMessage::LoginResult(kLoginNobody, std::nullopt));
    // No event loop runs here, so the posted message is drained by hand.
    frame.ProcessPosted();
    EXPECT_EQ(GetLoginState(), kLoginNobody);
    EXPECT_EQ(frame.LoginText(), "");
    // With no service manager, these messages reach their handlers and return without effect.
    SendMainWindowMessage(MainWindowMessage::RestartSpooler("Vantrell SMS Request Processor"));
    SendMainWindowMessage(MainWindowMessage::SetServerThreads("Vantrell SMS Service Request Server", 3));
    // The last login result set nobody, so closing is refused.
    EXPECT_FALSE(frame.OnClose());
}

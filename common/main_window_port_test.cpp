/*
 * Checks the main-window port from the outside. It confirms that each message factory carries its
 * fixed message number and that posts and sends fail with no sink installed. It also checks that a
 * send returns the sink's own result, that notices from many threads arrive in each thread's
 * order, and that an uninstalled sink is never entered again.
 */
#include "common/main_window_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testing/support/recording_main_window_sink.h"

// Each case pairs a factory call with the Id it must carry; the name is printed beside any
// mismatch.
TEST(MainWindowPortTest, MessagesKeepTheirWindowMessageNumbers) {
    const struct {
        const char* name;
        MainWindowMessage message;
        std::uint32_t id;
    } cases[] = {
        {"log event", MainWindowMessage::LogEvent(std::make_unique<EventNotice>()), 1025},
        {"restart spooler", MainWindowMessage::RestartSpooler("a"), 1026},
        {"restart server", MainWindowMessage::RestartServer("a"), 1027},
        {"server threads", MainWindowMessage::SetServerThreads("a", 3), 1028},
        {"spooler threads", MainWindowMessage::SetSpoolerThreads("a", 3), 1029},
        {"login result", MainWindowMessage::LoginResult(2, std::string("admin")), 1030},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message.Id, c.id) << c.name;
    }
}

TEST(MainWindowPortTest, PostWithoutSinkFailsAndFreesTheNotice) {
    // The sanitizer build reports the notice if it leaked.
    EXPECT_FALSE(PostEventNotice(kActionMailReceived, std::string("lost"), LOG_MAIL));
    // A null notice is refused as well, and a send with no sink yields 0.
    EXPECT_FALSE(PostLogEvent(nullptr));
    EXPECT_EQ(SendMainWindowMessage(MainWindowMessage::RestartSpooler("x")), 0);
}

TEST(MainWindowPortTest, SendReachesTheSinkAndReturnsItsResult) {
    RecordingMainWindowSink sink;
    sink.m_nSendResult = 7;
    ScopedMainWindowSink scoped(sink);
    EXPECT_EQ(
        SendMainWindowMessage(MainWindowMessage::SetSpoolerThreads("Vantrell SMS Request Processor", 4)), 7);
    auto messages = sink.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Id, WM_SET_SPOOLER_THREADS);
    EXPECT_EQ(messages[0].Text.value_or(""), "Vantrell SMS Request Processor");
    EXPECT_EQ(messages[0].Number, 4);
}

// Threads interleave freely, so only the order within one thread is checked: thread 3 posts "3:0"
// to "3:999", and those must arrive in that order with none missing.
TEST(MainWindowPortTest, TenThreadsPostingAThousandNoticesEachLoseNoneAndKeepTheirOrder) {
    constexpr int kThreads = 10;
    constexpr int kEach = 1000;
    RecordingMainWindowSink sink;
    ScopedMainWindowSink scoped(sink);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                PostEventNotice(kActionProcessingMessage, std::to_string(t) + ":" + std::to_string(i), t % 7);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    auto messages = sink.Take();
    ASSERT_EQ(messages.size(), static_cast<size_t>(kThreads * kEach));
    std::map<int, int> next;  // per thread: the number expected next
    for (const auto& message : messages) {
        ASSERT_TRUE(message.Notice);
        const std::string& info = *message.Notice->Info;
        // The text before the colon names the thread and the rest is its running number;
        // next[thread] starts at 0 on first use, so each thread must read 0, 1, 2 and so on.
        int thread = std::stoi(info.substr(0, info.find(':')));
        int number = std::stoi(info.substr(info.find(':') + 1));
        EXPECT_EQ(number, next[thread]++) << info;
    }
    // Each thread ending at exactly kEach, with the total size checked above, rules out both
    // losses and repeats.
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(next[t], kEach);
    }
}

// The sink is installed before any thread starts, so a refusal can only come after
// InstallMainWindowSink(nullptr); waiting for 100 refusals proves posting went on past the
// uninstall, and the unchanged count proves none of it reached the sink.
TEST(MainWindowPortTest, UninstalledSinkIsNeverEnteredAgain) {
    RecordingMainWindowSink sink;
    InstallMainWindowSink(&sink);
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                if (!PostEventNotice(kActionMessageReceived, std::nullopt, LOG_SMS)) {
                    ++refused;
                }
            }
        });
    }
    ASSERT_TRUE(sink.AwaitCount(100, std::chrono::seconds(10)));
    EXPECT_EQ(InstallMainWindowSink(nullptr), &sink);
    size_t count_at_uninstall = sink.Count();
    while (refused.load() < 100) {
        std::this_thread::yield();
    }
    stop = true;
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(sink.Count(), count_at_uninstall);
}

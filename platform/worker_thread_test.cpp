#include "platform/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr Milliseconds kThreadEndLimit{5000};  // generous bound; the tests end far sooner

// Records every message it gets until WM_QUIT.
class RecordingThread : public WorkerThread {
public:
    explicit RecordingThread(std::atomic<bool>* deleted = nullptr) : m_pDeleted(deleted) {}
    ~RecordingThread() override {
        if (m_pDeleted != nullptr) {
            *m_pDeleted = true;
        }
    }

    std::vector<std::uint32_t> Received() {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Received;
    }

    bool m_bInitResult = true;
    std::atomic<int> m_nExitCalls{0};

protected:
    bool InitInstance() override { return m_bInitResult; }
    void OnThreadMessage(ThreadMessage& message) override {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Received.push_back(message.message);
    }
    int ExitInstance() override {
        ++m_nExitCalls;
        return WorkerThread::ExitInstance();
    }

private:
    std::atomic<bool>* m_pDeleted;
    std::mutex m_Lock;
    std::vector<std::uint32_t> m_Received;
};

// Counts payloads alive, to see that each one is freed exactly once.
struct CountedPayload : ThreadPayload {
    explicit CountedPayload(std::atomic<int>& alive) : m_rAlive(alive) { ++m_rAlive; }
    ~CountedPayload() override { --m_rAlive; }
    std::atomic<int>& m_rAlive;
};

}  // namespace

TEST(WorkerThreadTest, MessagesArriveInOrderAndQuitCodeBecomesTheExitCode) {
    auto thread = std::make_unique<RecordingThread>();
    thread->m_bAutoDelete = false;
    ThreadHandle handle = thread->Handle();
    // Posted before the start: they wait in the queue.
    ASSERT_TRUE(handle.PostThreadMessage(kWmUser + 1001));
    ASSERT_TRUE(thread->CreateThread());
    EXPECT_NE(handle.ThreadId(), 0);
    EXPECT_TRUE(handle.IsRunning());
    EXPECT_EQ(handle.ExitCode(), ThreadHandle::kStillActive);
    ASSERT_TRUE(handle.PostThreadMessage(kWmUser + 1002));
    ASSERT_TRUE(handle.PostThreadMessage(WM_QUIT, 7));
    handle.Join();
    EXPECT_FALSE(handle.IsRunning());
    EXPECT_EQ(handle.ExitCode(), 7);
    EXPECT_EQ(thread->Received(), (std::vector<std::uint32_t>{kWmUser + 1001, kWmUser + 1002}));
    EXPECT_EQ(thread->m_nExitCalls, 1);
    EXPECT_FALSE(thread->CreateThread()) << "a thread object starts once";
}

// Posters racing a thread that keeps going to sleep for the next message: none is lost, and each
// poster's messages come in the order it posted them.
TEST(WorkerThreadTest, MessagesPostedFromManyThreadsWhileItSleepsAreEachTakenInTheirOrder) {
    constexpr int kPosters = 4;
    constexpr std::uint32_t kPerPoster = 5000;
    auto thread = std::make_unique<RecordingThread>();
    thread->m_bAutoDelete = false;
    ThreadHandle handle = thread->Handle();
    ASSERT_TRUE(thread->CreateThread());
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (std::uint32_t i = 0; i < kPerPoster; ++i) {
                EXPECT_TRUE(
                    handle.PostThreadMessage(kWmUser + static_cast<std::uint32_t>(p) * kPerPoster + i));
                if (i % 64 == 0) {
                    std::this_thread::yield();  // lets the thread drain the queue and sleep again
                }
            }
        });
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    ASSERT_TRUE(handle.PostThreadMessage(WM_QUIT, 0));
    ASSERT_TRUE(handle.WaitForEnd(kThreadEndLimit));
    handle.Join();
    const std::vector<std::uint32_t> received = thread->Received();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kPosters) * kPerPoster);
    std::vector<std::uint32_t> next(kPosters, 0);
    for (std::uint32_t value : received) {
        const std::uint32_t index = value - kWmUser;
        const std::uint32_t poster = index / kPerPoster;
        ASSERT_LT(poster, static_cast<std::uint32_t>(kPosters));
        EXPECT_EQ(index % kPerPoster, next[poster]++) << "poster " << poster;
    }
}

TEST(WorkerThreadTest, ObjectDeletesItselfAndPostingAfterTheEndFailsAndFreesThePayload) {
    std::atomic<bool> deleted{false};
    std::atomic<int> alive{0};
    auto* thread = new RecordingThread(&deleted);
    ThreadHandle handle = thread->Handle();
    ASSERT_TRUE(thread->CreateThread());
    ASSERT_TRUE(handle.PostThreadMessage(WM_QUIT, 0));
    // Still queued behind the quit message: freed with the queue when the thread ends.
    handle.PostThreadMessage(kWmUser + 5, 0, 0, std::make_unique<CountedPayload>(alive));
    ASSERT_TRUE(handle.WaitForEnd(kThreadEndLimit));
    handle.Join();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(alive, 0);
    EXPECT_FALSE(handle.PostThreadMessage(kWmUser + 6, 0, 0, std::make_unique<CountedPayload>(alive)));
    EXPECT_EQ(alive, 0);
}

TEST(WorkerThreadTest, FailedInitInstanceRunsExitInstanceAndEndsTheThread) {
    auto thread = std::make_unique<RecordingThread>();
    thread->m_bAutoDelete = false;
    thread->m_bInitResult = false;
    ThreadHandle handle = thread->Handle();
    ASSERT_TRUE(thread->CreateThread());
    ASSERT_TRUE(handle.WaitForEnd(kThreadEndLimit));
    handle.Join();
    EXPECT_EQ(thread->m_nExitCalls, 1);
    EXPECT_EQ(handle.ExitCode(), 0);
}

TEST(WorkerThreadTest, AnEmptyHandleRefusesEverything) {
    ThreadHandle handle;
    EXPECT_FALSE(handle.IsValid());
    EXPECT_FALSE(handle.IsRunning());
    EXPECT_FALSE(handle.PostThreadMessage(kWmUser));
    EXPECT_FALSE(handle.WaitForEnd(Milliseconds(1)));
    handle.Join();  // returns at once
}

TEST(WorkerThreadTest, HandleOutlivesAThreadThatThrows) {
    class ThrowingThread : public WorkerThread {
    protected:
        int Run() override { throw std::runtime_error("boom"); }
    };
    auto* thread = new ThrowingThread;
    ThreadHandle handle = thread->Handle();
    ASSERT_TRUE(thread->CreateThread());
    ASSERT_TRUE(handle.WaitForEnd(kThreadEndLimit));
    EXPECT_EQ(handle.ExitCode(), -1);
}

// The host stops a spooler through its object while the spooler's thread may be ending by itself: the
// object must not be deleted under the caller, and once it is gone the call must not run at all.
TEST(WorkerThreadTest, ABorrowedObjectOutlivesTheCallAndAGoneObjectIsNotCalled) {
    std::atomic<bool> deleted{false};
    auto* thread = new RecordingThread(&deleted);
    ThreadHandle handle = thread->Handle();
    ASSERT_TRUE(thread->CreateThread());

    bool called = false;
    EXPECT_TRUE(handle.WhileObjectLives([&] {
        called = true;
        handle.PostThreadMessage(WM_QUIT);
        // The thread ends and would delete the object now; it must wait for this call to return.
        const auto limit = std::chrono::steady_clock::now() + kThreadEndLimit;
        while (thread->m_nExitCalls == 0 && std::chrono::steady_clock::now() < limit) {
            std::this_thread::yield();
        }
        EXPECT_EQ(thread->m_nExitCalls, 1) << "ExitInstance runs; only the deletion waits";
        // Time for a deletion that would not wait for the call.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(deleted);
    }));
    EXPECT_TRUE(called);
    ASSERT_TRUE(handle.WaitForEnd(kThreadEndLimit));
    handle.Join();
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(handle.WhileObjectLives([] { ADD_FAILURE() << "called on a deleted object"; }));
}

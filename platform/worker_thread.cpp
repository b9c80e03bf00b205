#include "platform/worker_thread.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::int32_t) &&
                  std::atomic<std::int32_t>::is_always_lock_free,
              "a post counter must be usable as a futex word");

// The state a thread object shares with its handles. Lives as long as the longest of them.
class ThreadState {
public:
    ~ThreadState() {
        // The last reference may be dropped by the thread itself (it holds one while it runs); it cannot
        // join itself, and has nothing left to do but return.
        if (m_Thread.joinable()) {
            if (m_Thread.get_id() == std::this_thread::get_id()) {
                m_Thread.detach();
            } else {
                m_Thread.join();
            }
        }
    }

    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::deque<ThreadMessage> m_Queue;  // guarded by m_Lock
    // GetMessage sleeps on this futex word, not on m_Changed: a condition variable's waiter takes the
    // lock back as contended, which costs its unlock a further call for every message.
    std::atomic<std::int32_t> m_nPosted{0};        // changed (under m_Lock) by every post
    std::atomic<std::int32_t> m_nSleepers{0};      // GetMessage calls asleep (or about to be) on m_nPosted
    bool m_bStarted = false;                       // guarded by m_Lock
    bool m_bEnded = false;                         // guarded by m_Lock
    int m_nExitCode = ThreadHandle::kStillActive;  // guarded by m_Lock
    std::int64_t m_nThreadId = 0;                  // guarded by m_Lock
    std::mutex m_LifeLock;                         // held while the object is borrowed or deleted
    bool m_bObjectGone = false;                    // guarded by m_LifeLock
    std::mutex m_JoinLock;                         // serialises joins of m_Thread
    std::thread m_Thread;                          // set by CreateThread before the thread can end
};

bool ThreadHandle::WhileObjectLives(const std::function<void()>& call) const {
    if (!m_pState) {
        return false;
    }
    std::lock_guard<std::mutex> life(m_pState->m_LifeLock);
    if (m_pState->m_bObjectGone || HasEnded()) {
        return false;
    }
    call();
    return true;
}

bool ThreadHandle::IsRunning() const {
    if (!m_pState) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_pState->m_Lock);
    return m_pState->m_bStarted && !m_pState->m_bEnded;
}

bool ThreadHandle::HasEnded() const {
    if (!m_pState) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_pState->m_Lock);
    return m_pState->m_bEnded;
}

int ThreadHandle::ExitCode() const {
    if (!m_pState) {
        return kStillActive;
    }
    std::lock_guard<std::mutex> guard(m_pState->m_Lock);
    return m_pState->m_nExitCode;
}

std::int64_t ThreadHandle::ThreadId() const {
    if (!m_pState) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(m_pState->m_Lock);
    return m_pState->m_nThreadId;
}

bool ThreadHandle::PostThreadMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                                     std::unique_ptr<ThreadPayload> payload) const {
    if (!m_pState) {
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(m_pState->m_Lock);
        if (m_pState->m_bEnded) {
            return false;  // payload freed on return
        }
        m_pState->m_Queue.push_back(ThreadMessage{message, wParam, lParam, std::move(payload)});
        m_pState->m_nPosted.fetch_add(1);
    }
    // Counted before it sleeps, so a GetMessage either is woken here or finds m_nPosted changed and
    // does not sleep.
    if (m_pState->m_nSleepers.load() > 0) {
        ::syscall(SYS_futex, reinterpret_cast<int*>(&m_pState->m_nPosted), FUTEX_WAKE_PRIVATE, 1, nullptr,
                  nullptr, 0);
    }
    m_pState->m_Changed.notify_all();  // WaitForMessage; no call when nobody waits there
    return true;
}

bool ThreadHandle::WaitForEnd(Milliseconds limit) const {
    if (!m_pState) {
        return false;
    }
    std::unique_lock<std::mutex> guard(m_pState->m_Lock);
    return m_pState->m_Changed.wait_for(guard, limit, [this] { return m_pState->m_bEnded; });
}

void ThreadHandle::Join() const {
    if (!m_pState) {
        return;
    }
    {
        std::unique_lock<std::mutex> guard(m_pState->m_Lock);
        if (!m_pState->m_bStarted) {
            return;
        }
        m_pState->m_Changed.wait(guard, [this] { return m_pState->m_bEnded; });
    }
    std::lock_guard<std::mutex> join_guard(m_pState->m_JoinLock);
    if (m_pState->m_Thread.joinable() && m_pState->m_Thread.get_id() != std::this_thread::get_id()) {
        m_pState->m_Thread.join();
    }
}

WorkerThread::WorkerThread() : m_pState(std::make_shared<ThreadState>()) {}

WorkerThread::~WorkerThread() = default;

bool WorkerThread::CreateThread() {
    std::shared_ptr<ThreadState> state = m_pState;
    {
        std::lock_guard<std::mutex> guard(state->m_Lock);
        if (state->m_bStarted) {
            return false;
        }
        state->m_bStarted = true;
    }
    // The new thread waits for this lock before it touches anything, so m_Thread is in place before
    // the thread can end (and perhaps drop the last reference to the state).
    std::unique_lock<std::mutex> join_guard(state->m_JoinLock);
    try {
        state->m_Thread = std::thread(&WorkerThread::ThreadMain, this, state);
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "worker thread: cannot start a thread: %s\n", error.what());
        std::lock_guard<std::mutex> guard(state->m_Lock);
        state->m_bStarted = false;
        return false;
    }
    join_guard.unlock();
    // Wait for the id, so a caller can name the thread as soon as CreateThread returns.
    std::unique_lock<std::mutex> guard(state->m_Lock);
    state->m_Changed.wait(guard, [&] { return state->m_nThreadId != 0; });
    return true;
}

void WorkerThread::ThreadMain(WorkerThread* self, std::shared_ptr<ThreadState> state) {
    { std::lock_guard<std::mutex> join_guard(state->m_JoinLock); }
    {
        std::lock_guard<std::mutex> guard(state->m_Lock);
        state->m_nThreadId = static_cast<std::int64_t>(::syscall(SYS_gettid));
    }
    state->m_Changed.notify_all();

    int exit_code = -1;
    bool initialised = false;
    try {
        initialised = self->InitInstance();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "worker thread: InitInstance failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "worker thread: InitInstance failed\n");
    }
    bool ran_exit = false;
    try {
        if (initialised) {
            exit_code = self->Run();
            ran_exit = true;  // Run's result is ExitInstance's (or Run did its own exit)
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "worker thread: Run failed: %s\n", error.what());
        exit_code = -1;
    } catch (...) {
        std::fprintf(stderr, "worker thread: Run failed\n");
        exit_code = -1;
    }
    if (!ran_exit) {
        try {
            int code = self->ExitInstance();
            if (!initialised) {
                exit_code = code;
            }
        } catch (...) {
            std::fprintf(stderr, "worker thread: ExitInstance failed\n");
        }
    }
    bool auto_delete = self->m_bAutoDelete;
    if (auto_delete) {
        // Not while another thread borrows the object (WhileObjectLives): it would use freed memory.
        std::lock_guard<std::mutex> life(state->m_LifeLock);
        state->m_bObjectGone = true;
        delete self;  // the derived class's code may live in a module that is unloaded after the end
    }

    std::deque<ThreadMessage> left_over;
    {
        std::lock_guard<std::mutex> guard(state->m_Lock);
        state->m_bEnded = true;
        state->m_nExitCode = exit_code;
        left_over.swap(state->m_Queue);
    }
    state->m_Changed.notify_all();
    left_over.clear();  // frees the payloads of messages nobody took
}

int WorkerThread::Run() {
    ThreadMessage message;
    while (GetMessage(message)) {
        OnThreadMessage(message);
        message = ThreadMessage{};
    }
    return ExitInstance();
}

void WorkerThread::OnThreadMessage(ThreadMessage& /*message*/) {}

bool WorkerThread::GetMessage(ThreadMessage& message) {
    for (;;) {
        std::int32_t posted = 0;
        {
            std::lock_guard<std::mutex> guard(m_pState->m_Lock);
            if (!m_pState->m_Queue.empty()) {
                message = std::move(m_pState->m_Queue.front());
                m_pState->m_Queue.pop_front();
                break;
            }
            posted = m_pState->m_nPosted.load();
        }
        m_pState->m_nSleepers.fetch_add(1);
        ::syscall(SYS_futex, reinterpret_cast<int*>(&m_pState->m_nPosted), FUTEX_WAIT_PRIVATE, posted,
                  nullptr, nullptr, 0);
        m_pState->m_nSleepers.fetch_sub(1);
    }
    if (message.message == WM_QUIT) {
        m_nQuitCode = static_cast<int>(message.wParam);
        return false;
    }
    return true;
}

bool WorkerThread::PeekMessage(ThreadMessage& message) {
    std::lock_guard<std::mutex> guard(m_pState->m_Lock);
    if (m_pState->m_Queue.empty()) {
        return false;
    }
    message = std::move(m_pState->m_Queue.front());
    m_pState->m_Queue.pop_front();
    return true;
}

bool WorkerThread::WaitForMessage(Milliseconds limit) {
    std::unique_lock<std::mutex> guard(m_pState->m_Lock);
    return m_pState->m_Changed.wait_for(guard, limit, [this] { return !m_pState->m_Queue.empty(); });
}

void WorkerThread::PostQuitMessage(int exit_code) {
    PostThreadMessage(WM_QUIT, static_cast<std::uintptr_t>(exit_code));
}

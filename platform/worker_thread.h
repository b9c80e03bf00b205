// worker_thread.h: a thread object with a start-up step, a body, an exit step and a FIFO message
// queue, which deletes itself when its thread ends; and the handle that outlives it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/clock.h"
#include "platform/thread_message.h"

class ThreadState;

// A shared view of one worker thread: running flag, exit code, system thread id and the message queue.
// Copy it freely; any thread may use it, also after the thread object has deleted itself (posting then
// fails). An empty handle (default-constructed) refers to no thread.
class ThreadHandle {
public:
    // The exit code reported while a thread has not ended (Win32 STILL_ACTIVE).
    static constexpr int kStillActive = 259;

    ThreadHandle() = default;

    bool IsValid() const { return m_pState != nullptr; }
    // True from CreateThread until the thread object has been deleted (or ExitInstance returned, for an
    // object that does not delete itself).
    bool IsRunning() const;
    bool HasEnded() const;
    // Runs `call` while the thread object cannot delete itself (its thread waits at the deletion until
    // `call` returns) and returns true; returns false without running it once the object is gone or the
    // thread has ended. `call` must not wait for the object's deletion.
    bool WhileObjectLives(const std::function<void()>& call) const;
    // kStillActive until the thread has ended, then the value ExitInstance returned.
    int ExitCode() const;
    // The kernel's id of the thread (gettid), 0 before it started.
    std::int64_t ThreadId() const;

    // Appends a message to the thread's queue. Fails (and frees the payload) once the thread has ended
    // or on an empty handle; messages posted before the thread starts wait in the queue.
    bool PostThreadMessage(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0,
                           std::unique_ptr<ThreadPayload> payload = nullptr) const;

    // Real-time wait for the end of the thread: true once it has ended, false when `limit` ran out.
    bool WaitForEnd(Milliseconds limit) const;
    // Waits, without a time limit, until the thread has ended and its system thread is gone. Must not
    // be called on the thread itself.
    void Join() const;

private:
    friend class WorkerThread;
    explicit ThreadHandle(std::shared_ptr<ThreadState> state) : m_pState(std::move(state)) {}

    std::shared_ptr<ThreadState> m_pState;
};

// Base of every thread object of the system (spoolers, sending threads, workers).
//
// Ownership: made with `new` by whoever starts it; once CreateThread succeeded the object belongs to
// its own thread, which deletes it after ExitInstance (m_bAutoDelete, on by default). An object whose
// thread never starts belongs to its creator, who deletes it. With m_bAutoDelete cleared the creator
// keeps the object and must not delete it before ThreadHandle::HasEnded.
// Threads: the creator calls the setters of the derived class, then CreateThread; InitInstance, Run and
// ExitInstance run on the new thread; Handle and PostThreadMessage are safe from any thread.
// Not copyable.
//
// Sequence on the thread: InitInstance(); true -> Run() (whose default is the message loop, ending at
// WM_QUIT with ExitInstance()), false -> ExitInstance(). The result is the thread's exit code.
// Exceptions stop here: an exception from a step counts as failure (exit code -1), ExitInstance still runs.
class WorkerThread {
public:
    WorkerThread();
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the thread. False when it was started before or the system refused a new thread; the object
    // then still belongs to the caller.
    bool CreateThread();

    ThreadHandle Handle() const { return ThreadHandle(m_pState); }
    bool PostThreadMessage(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0,
                           std::unique_ptr<ThreadPayload> payload = nullptr) const {
        return Handle().PostThreadMessage(message, wParam, lParam, std::move(payload));
    }

    bool m_bAutoDelete = true;  // set before CreateThread

protected:
    // Run on the thread.
    virtual bool InitInstance() { return true; }
    // The message loop: each message other than WM_QUIT goes to OnThreadMessage; WM_QUIT ends the loop
    // and the result is ExitInstance().
    virtual int Run();
    // Returns the exit code: the wParam of the WM_QUIT that ended the loop (0 when none did).
    virtual int ExitInstance() { return m_nQuitCode; }
    // One message of the loop; the payload is freed when the message goes out of scope unless the
    // handler moves it away. Default: ignore it.
    virtual void OnThreadMessage(ThreadMessage& message);

    // Queue access for the thread's own loop.
    // Blocks until a message comes; false when it is WM_QUIT (which is then in `message`).
    bool GetMessage(ThreadMessage& message);
    // Takes the first message without waiting; false when the queue is empty.
    bool PeekMessage(ThreadMessage& message);
    // Real-time wait until the queue holds a message: false when `limit` ran out.
    bool WaitForMessage(Milliseconds limit);
    // Posts WM_QUIT with `exit_code` to this thread's own queue.
    void PostQuitMessage(int exit_code);

private:
    static void ThreadMain(WorkerThread* self, std::shared_ptr<ThreadState> state);

    std::shared_ptr<ThreadState> m_pState;
    int m_nQuitCode = 0;  // thread-owned
};

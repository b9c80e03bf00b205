// driver_connect.cpp: the connect thread and the wait for it.
#include "common/db/driver_connect.h"

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "common/db/db_connection.h"
#include "common/db/odbc_return.h"

namespace {

std::atomic<std::size_t> g_nAbandonedConnects{0};

// The process ends while a given-up connect still waits in the driver: the library destructors still
// to run would tear the driver down under that thread (psqlODBC destroys its locks and frees its
// lists). So the process ends here, stdio written out, without the exit work still to come (which
// holds nothing of ours: every file is written through at once). Registered at the first given-up
// connect, so it runs before the exit work registered earlier.
void EndBeforeDriverTeardown(int status, void* /*unused*/) {
    if (g_nAbandonedConnects.load() != 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
}

void GuardProcessExit() {
    static std::once_flag registered;
    std::call_once(registered, [] { on_exit(EndBeforeDriverTeardown, nullptr); });
}

// Shared by the caller and the connect thread; the last of the two to let go frees it.
struct ConnectAttempt {
    std::function<short(void*)> Connect;  // read-only once the thread runs
    void* Env = nullptr;                  // read-only once the thread runs
    void* Dbc = nullptr;                  // read-only once the thread runs
    std::mutex Lock;
    std::condition_variable Finished;
    bool bDone = false;            // guarded by Lock
    bool bAbandoned = false;       // guarded by Lock
    SQLRETURN Result = SQL_ERROR;  // guarded by Lock
};

void RunAttempt(const std::shared_ptr<ConnectAttempt>& attempt) {
    const SQLRETURN result = attempt->Connect(attempt->Dbc);
    {
        std::lock_guard<std::mutex> lock(attempt->Lock);
        attempt->Result = result;
        attempt->bDone = true;
        if (!attempt->bAbandoned) {
            attempt->Finished.notify_all();
            return;
        }
    }
    // Nobody waits any more: the handles are this thread's to close.
    if (OdbcSucceeded(result)) {
        SQLDisconnect(attempt->Dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, attempt->Dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, attempt->Env);
    --g_nAbandonedConnects;
}

DriverConnectResult ResultOf(SQLRETURN result) {
    return OdbcSucceeded(result) ? DriverConnectResult::kConnected : DriverConnectResult::kFailed;
}

}  // namespace

DriverConnectResult RunDriverConnect(void* env, void* dbc, std::function<short(void* dbc)> connect,
                                     const std::function<bool()>& stopped) {
    if (!stopped) {
        return ResultOf(connect(dbc));
    }
    if (stopped()) {
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return DriverConnectResult::kStopped;
    }
    auto attempt = std::make_shared<ConnectAttempt>();
    attempt->Connect = std::move(connect);
    attempt->Env = env;
    attempt->Dbc = dbc;
    try {
        std::thread(RunAttempt, attempt).detach();
    } catch (const std::system_error&) {
        return ResultOf(attempt->Connect(dbc));
    }
    std::unique_lock<std::mutex> lock(attempt->Lock);
    for (;;) {
        if (attempt->Finished.wait_for(lock, kStopCheckStep, [&] { return attempt->bDone; })) {
            return ResultOf(attempt->Result);
        }
        lock.unlock();
        const bool stopping = stopped();
        lock.lock();
        if (stopping && !attempt->bDone) {
            GuardProcessExit();
            attempt->bAbandoned = true;
            ++g_nAbandonedConnects;
            return DriverConnectResult::kStopped;
        }
    }
}

std::size_t AbandonedConnectCount() {
    return g_nAbandonedConnects.load();
}

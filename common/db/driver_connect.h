// driver_connect.h: an ODBC connect that a stop can stop waiting for.
//
// A driver's log-in wait cannot be cut short from outside: psqlODBC on a server that accepts the
// connection and never answers waits its whole log-in time-out, once for each address of the server
// name. So the driver call runs on a thread of its own that owns the handles while it runs; the
// caller waits for it in steps of kStopCheckStep, asking its stop check between them, and on a stop
// returns at once. The thread then finishes the call on its own and, once the driver returns,
// disconnects and frees the handles.
//
// The thread runs only code of this library (which is never unloaded), of the driver manager and of
// the driver, so the plug-in that gave up a connect may be unloaded while the thread still waits in
// the driver. A process that exits meanwhile ends without running the library destructors still due
// (the driver's among them), its stdio written out first.
#pragma once
#include <cstddef>
#include <functional>

// kConnected and kFailed leave the handles the caller's (after a failure the diagnostics are on the
// connection handle); after kStopped the handles are freed, or the thread's to free, and the caller
// forgets them.
enum class DriverConnectResult { kConnected, kFailed, kStopped };

// Runs `connect` (SQLDriverConnect or SQLConnect on the connection handle it is given, returning the
// driver's result) for the connection handle `dbc` of the environment `env`, while `stopped` answers
// false. `connect` must own everything it uses (it may outlive the caller); `stopped` is asked from
// the calling thread only. Without a stop check, or when no thread can be started, the call runs on
// the calling thread.
DriverConnectResult RunDriverConnect(void* env, void* dbc, std::function<short(void* dbc)> connect,
                                     const std::function<bool()>& stopped);

// Connects given up at a stop whose driver call has not returned yet. Any thread.
std::size_t AbandonedConnectCount();

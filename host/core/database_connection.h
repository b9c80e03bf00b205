// database_connection.h: the host's one connection to the data source "Vantrell", shared by the
// console, the login check and the plug-ins, and the subscriber reload it can run.
#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "common/db/db_connection.h"
#include "platform/worker_thread.h"

class CMessengerTimer;

// Receives the ticks of a CMessengerTimer.
class CTimerClient {
public:
    virtual void OnTimer() = 0;
    virtual ~CTimerClient() = default;
};

// Owned by the service manager; Connect, OnTimer, StartReload and destruction on the user-interface
// thread. Owns the ODBC connection, the (never created) messenger timer and the reload worker, which it
// waits for before disconnecting. Not copyable.
class CDatabaseConnection : public CTimerClient {
public:
    CDatabaseConnection();
    ~CDatabaseConnection() override;  // stops the timer, waits for a running reload, disconnects
    CDatabaseConnection(const CDatabaseConnection&) = delete;
    CDatabaseConnection& operator=(const CDatabaseConnection&) = delete;

    // Connects to the data source "Vantrell" (OpenVantrellDataSource: the registry's login, else the
    // deployment's; login time-out 5 seconds) and reads each of the gateway's tables once; a data
    // source that connects but cannot be read fails (disconnected) as one that does not connect.
    // Publishes the connection as the shared one whatever the outcome.
    bool Connect();
    // After a failed Connect, one line naming the data source, its database and the driver's message
    // (DescribeDataSourceProblem); "" after a success.
    const std::string& FailureDetail() const { return m_strFailure; }
    void Disconnect();

    // The nightly check: at 04:00-05:59 starts a reload unless one ran today or runs; from 06:00 on
    // forgets that one ran.
    void OnTimer() override;
    // Starts the reload worker without waiting for it; false when one still runs or it cannot start.
    bool StartReload();
    // The largest value of an integer column plus 1 (1 when the statement fails or the name is not a
    // plain identifier).
    int MaxPlusOne(const std::string& table, const std::string& column);

    DbConnection& Connection() { return m_Connection; }
    ThreadHandle ReloadThread() const { return m_ReloadThread; }

private:
    DbConnection m_Connection;
    std::unique_ptr<CMessengerTimer> m_pTimer;  // never created by the host
    ThreadHandle m_ReloadThread;
    std::string m_strFailure;
};

// The connection the host published last (nullptr before the first Connect). Kept after disconnecting,
// as callers expect; check IsConnected before use.
DbConnection* SharedDatabaseConnection();

// Reload flags, process-wide; any thread.
std::atomic<bool>& ReloadDoneToday();
std::atomic<bool>& ReloadRunning();

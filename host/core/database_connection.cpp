/*
 * Owns the host's database connection, publishes its address for the whole process and runs the
 * nightly subscriber reload on a worker thread. Connect opens the data source, checks that the
 * gateway's tables can be read, and keeps a one-line description when either step fails. Each
 * timer tick reads the two process-wide reload flags to decide whether to start the worker.
 * Destruction stops the timer, then joins any reload worker, then disconnects, because the worker
 * uses the connection. MaxPlusOne gives the next integer value for a column.
 */
#include "host/core/database_connection.h"

#include <vector>

#include "common/db/data_source_check.h"
#include "common/db/db_statement.h"
#include "common/db/vantrell_data_source.h"
#include "common/debug_log.h"
#include "host/core/host_log.h"
#include "host/core/messenger_timer.h"
#include "host/core/subscriber_reload.h"
#include "platform/ole_date_time.h"

namespace {
// Atomic, so any thread can read the published pointer while Connect sets it.
std::atomic<DbConnection*> g_pSharedConnection{nullptr};
}  // namespace

DbConnection* SharedDatabaseConnection() {
    return g_pSharedConnection.load();
}

std::atomic<bool>& ReloadDoneToday() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::atomic<bool>& ReloadRunning() {
    static std::atomic<bool> flag{false};
    return flag;
}

CDatabaseConnection::CDatabaseConnection() {
    // Starts as "done", so a host started between 04:00 and 05:59 does not reload at once; the
    // flag is cleared from 06:00 on.
    ReloadDoneToday() = true;
}

CDatabaseConnection::~CDatabaseConnection() {
    if (m_pTimer) {
        m_pTimer->Stop();
        m_pTimer->SetClient(nullptr);
        m_pTimer.reset();
    }
    // The reload worker uses the connection: it must be done before the connection goes.
    if (m_ReloadThread.IsValid()) {
        m_ReloadThread.Join();
    }
    Disconnect();
}

bool CDatabaseConnection::Connect() {
    m_strFailure.clear();
    std::string problem;
    if (!OpenVantrellDataSource(m_Connection)) {
        problem = m_Connection.LastError();
    } else if (!CanReadGatewayTables(m_Connection, problem)) {
        // Not the database set up for the gateway: no one may write into it.
        m_Connection.Disconnect();
    }
    if (!problem.empty()) {
        m_strFailure = DescribeDataSourceProblem(kVantrellDsn, problem);
        HostDebugLog().Write("\n Connecting to the data source failed: " + m_strFailure);
    }
    // Published even when Connect fails, so users of the shared pointer must check IsConnected.
    g_pSharedConnection = &m_Connection;
    return problem.empty();
}

void CDatabaseConnection::Disconnect() {
    m_Connection.Disconnect();
}

void CDatabaseConnection::OnTimer() {
    const int hour = OleDateTime::Now().GetHour();
    // ReloadRunning is set before the start so that a second tick cannot start another worker, and
    // it is cleared again if the start fails so that a later tick retries. Example: a tick at
    // 04:10 with both flags false starts a reload, and a tick at 06:00 clears the done flag.
    if ((hour == 4 || hour == 5) && !ReloadDoneToday() && !ReloadRunning()) {
        ReloadRunning() = true;
        if (!StartReload()) {
            ReloadRunning() = false;
        }
    }
    if (hour >= 6) {
        ReloadDoneToday() = false;
    }
}

bool CDatabaseConnection::StartReload() {
    // A worker that has ended is joined before its handle is replaced.
    if (m_ReloadThread.IsValid() && !m_ReloadThread.HasEnded()) {
        HostDebugLog().Write("\n Subscriber reload already running");
        return false;
    }
    if (m_ReloadThread.IsValid()) {
        m_ReloadThread.Join();
    }
    auto worker = std::make_unique<CSubscriberReload>(m_Connection, SubscriberReloadPaths::Default());
    ThreadHandle thread = worker->Handle();  // before the start: the worker may end and go at once
    if (!worker->CreateThread()) {
        HostDebugLog().Write("\n Subscriber reload thread could not be started");
        return false;
    }
    worker.release();  // belongs to its thread now, which deletes it
    m_ReloadThread = thread;
    return true;
}

int CDatabaseConnection::MaxPlusOne(const std::string& table, const std::string& column) {
    // The names are pasted into the SQL text, so anything that is not a plain identifier is
    // refused and gives 1.
    if (!IsPlainIdentifier(table) || !IsPlainIdentifier(column)) {
        return 1;
    }
    DbStatement statement(m_Connection);
    std::vector<DbRow> rows;
    if (!statement.Query("SELECT MAX(" + column + ") FROM " + table, {}, {DbColumn{DbType::kInteger, 0}},
                         rows) ||
        rows.empty() || rows[0].empty() || rows[0][0].IsNull()) {
        return 1;
    }
    return rows[0][0].Int() + 1;
}

/*
 * Refills the subscriber table from an outside source. The check program runs first, and a
 * leftover flag file stops everything. The load program then writes a text file that is parsed
 * line by line. Only a fully parsed file reaches the database, as one transaction that also
 * empties Frequency. CSubscriberReload runs this once on a worker thread and reports through the
 * ReloadDoneToday and ReloadRunning flags, and the database step holds the shared connection's
 * statement mutex for its whole length.
 */
#include "host/core/subscriber_reload.h"

#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

#include "common/db/db_connection.h"
#include "common/db/db_statement.h"
#include "common/debug_log.h"
#include "host/core/database_connection.h"
#include "host/core/host_log.h"
#include "platform/instance_home.h"
#include "platform/program_launcher.h"

namespace {

struct Subscriber {
    std::string Number;
    std::int32_t Enabled = 0;
};

// Start and Wait fill `error` when they fail. An exit code other than 0 also counts as failure and
// is logged with the code.
bool RunProgram(const std::string& path, const std::vector<std::string>& argv, const std::string& work_dir) {
    pid_t pid = 0;
    std::string error;
    int code = -1;
    if (!ProgramLauncher::Start(path, argv, work_dir, pid, error) ||
        !ProgramLauncher::Wait(pid, code, error)) {
        HostDebugLog().Write("\n Subscriber reload: " + error);
        return false;
    }
    if (code != 0) {
        HostDebugLog().Write("\n Subscriber reload: " + path + " ended with " + std::to_string(code));
        return false;
    }
    return true;
}

bool ReadSubscribers(const std::string& path, std::vector<Subscriber>& rows) {
    // Binary mode keeps a trailing '\r', which is stripped below, so files with CRLF line ends
    // read the same as files with LF ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        HostDebugLog().Write("\n Subscriber reload: " + path + " cannot be read");
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank lines are skipped, so the logged number is the line's place in the
        // file.
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        // Splits at the first comma. "123,1" gives number "123" and enabled 1. "123,1,x" fails
        // because "1,x" is neither "0" nor "1". ",1" fails on the empty number, and a line without
        // a comma fails too.
        const auto comma = line.find(',');
        const std::string enabled = comma == std::string::npos ? "" : line.substr(comma + 1);
        if (comma == 0 || comma == std::string::npos || (enabled != "0" && enabled != "1")) {
            HostDebugLog().Write("\n Subscriber reload: line " + std::to_string(number) + " of " + path +
                                 " is not \"number,0|1\"");
            // One bad line rejects the whole file, and the rows gathered so far go unused because
            // the caller stops. A file with no lines returns true with zero rows.
            return false;
        }
        rows.push_back(Subscriber{line.substr(0, comma), enabled == "1" ? 1 : 0});
    }
    return true;
}

// Replaces the rows in one transaction; the connection's statement mutex is held throughout, so no
// other statement on the shared connection falls into the transaction.
bool ReplaceRows(DbConnection& connection, const std::vector<Subscriber>& rows) {
    // Held until the return, including the commit and the restoring of autocommit.
    std::lock_guard lock(connection.StatementMutex());
    auto hdbc = static_cast<SQLHDBC>(connection.Handle());
    if (hdbc == nullptr) {
        HostDebugLog().Write("\n Subscriber reload: the database is not connected");
        return false;
    }
    // With autocommit off, the deletes and inserts below form one transaction that SQLEndTran
    // ends.
    if (!SQL_SUCCEEDED(
            SQLSetConnectAttr(hdbc, SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_OFF)), 0))) {
        HostDebugLog().Write("\n Subscriber reload: the connection cannot open a transaction");
        return false;
    }
    bool ok = true;
    std::string failure;
    {
        // Scoped so that the statement is released before the transaction ends; the failure text
        // is taken while the statement still exists.
        DbStatement statement(connection);
        ok = statement.IsAllocated();
        if (ok && !statement.Execute("DELETE FROM SubscriberMaster")) {
            ok = false;
        }
        for (std::size_t i = 0; ok && i < rows.size(); ++i) {
            ok = statement.Execute("INSERT INTO SubscriberMaster (MobileNumber, SMSEnabled) VALUES (?, ?)",
                                   {DbValue(rows[i].Number), DbValue(rows[i].Enabled)});
        }
        if (ok) {
            ok = statement.Execute("DELETE FROM Frequency");
        }
        if (!ok) {
            failure = statement.IsAllocated() ? statement.ErrorText() : "no statement";
        }
    }
    // Commits when every statement succeeded and otherwise rolls back, so both tables keep their
    // old rows.
    SQLRETURN end = SQLEndTran(SQL_HANDLE_DBC, hdbc, ok ? SQL_COMMIT : SQL_ROLLBACK);
    if (ok && !SQL_SUCCEEDED(end)) {
        ok = false;
        failure = "the commit failed";
    }
    // Autocommit is switched back on in every outcome, so statements run later on the shared
    // connection commit on their own again.
    SQLSetConnectAttr(hdbc, SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON)), 0);
    if (!ok) {
        HostDebugLog().Write("\n Subscriber reload: tables left as they were: " + failure);
    }
    return ok;
}

}  // namespace

SubscriberReloadPaths SubscriberReloadPaths::Default() {
    SubscriberReloadPaths paths;
    paths.CheckProgram = InstancePath("reload/CheckFileStatus");
    paths.LoadProgram = InstancePath("reload/LoadData");
    paths.WorkDir = InstanceHome();
    paths.ErrorFlag = InstancePath("ErrorFile.cps");
    paths.DataFile = InstancePath("run/subscribers.txt");
    return paths;
}

bool ReloadSubscriberTable(DbConnection& connection, const SubscriberReloadPaths& paths) {
    if (!RunProgram(paths.CheckProgram, {paths.CheckProgram}, paths.WorkDir)) {
        return false;
    }
    struct stat status {};
    // stat succeeding means the flag file exists.
    if (::stat(paths.ErrorFlag.c_str(), &status) == 0) {
        HostDebugLog().Write("\n Subscriber reload: " + paths.ErrorFlag + " found; nothing reloaded");
        return false;
    }
    ::unlink(paths.DataFile.c_str());
    std::vector<Subscriber> rows;
    // argv[0] is the program's own path, and the data file is its one argument. The file is read
    // only when LoadData ended with 0.
    if (!RunProgram(paths.LoadProgram, {paths.LoadProgram, paths.DataFile}, paths.WorkDir) ||
        !ReadSubscribers(paths.DataFile, rows)) {
        return false;
    }
    if (!ReplaceRows(connection, rows)) {
        return false;
    }
    HostDebugLog().Write("\n Subscriber reload: " + std::to_string(rows.size()) + " subscribers loaded");
    return true;
}

CSubscriberReload::CSubscriberReload(DbConnection& connection, SubscriberReloadPaths paths)
    : m_Connection(connection), m_Paths(std::move(paths)) {}

bool CSubscriberReload::InitInstance() {
    if (ReloadSubscriberTable(m_Connection, m_Paths)) {
        // Set only after a successful reload. ReloadRunning is cleared in every case so that a
        // later reload can start.
        ReloadDoneToday() = true;
    }
    ReloadRunning() = false;
    return false;
}

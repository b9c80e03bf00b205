// db_statement.h: one statement handle on a shared connection: bound parameters only, typed results.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/db_connection.h"
#include "common/db/db_value.h"

// What a result column is read as. Text longer than `max_length` bytes (0: no limit) is cut.
struct DbColumn {
    DbType type = DbType::kText;
    std::size_t max_length = 0;
};

using DbRow = std::vector<DbValue>;

// Made, used and dropped by one thread for one or a few statements; borrows the connection, which
// must outlive it. Owns its ODBC statement handle. Allocation, every run and the release take the
// connection's statement mutex, so statements of threads sharing the connection never interleave;
// a query reads all its rows before the mutex is released. When the connection has a stop check
// (DbConnection::SetStopCheck), each run is watched by a thread of its own that cancels it in the
// driver once the check answers true; a run started after that fails at once. Not copyable.
class DbStatement {
public:
    // Allocates the handle; IsAllocated() tells whether that worked (not when the connection is down).
    explicit DbStatement(DbConnection& connection);
    ~DbStatement();
    DbStatement(const DbStatement&) = delete;
    DbStatement& operator=(const DbStatement&) = delete;

    bool IsAllocated() const { return m_hStmt != nullptr; }

    // Runs a statement without a result set ("?" marks each parameter, in order). True on success,
    // also when an update or delete touched no row.
    bool Execute(std::string_view sql, const std::vector<DbValue>& parameters = {});
    // Runs a query and reads its rows into `rows`, each cell as `columns` says (a NULL cell, or a
    // date the driver could not read, becomes a NULL value). At most `max_rows` rows when above 0.
    bool Query(std::string_view sql, const std::vector<DbValue>& parameters,
               const std::vector<DbColumn>& columns, std::vector<DbRow>& rows, std::size_t max_rows = 0);

    // Parses `sql` once for ExecutePrepared; the statement stays prepared until Prepare is called
    // again or the object goes. False (with ErrorText) when the driver refused it.
    bool Prepare(std::string_view sql);
    // Runs the prepared statement with `parameters`, as Execute runs one (the same busy waits and stop
    // check). False when nothing was prepared.
    bool ExecutePrepared(const std::vector<DbValue>& parameters);
    bool IsPrepared() const { return m_bPrepared; }

    // Rows changed by the last successful Execute; -1 when the driver does not say.
    long long RowCount() const { return m_nRowCount; }
    // Diagnostics of the last failure ("[state] text; ..."), "" after a success.
    const std::string& ErrorText() const { return m_strError; }
    // SQLSTATE of the last failure ("23505", "42P01", ...), "" after a success.
    const std::string& SqlState() const { return m_strState; }
    // True when the last run failed because the connection's stop check cut it short.
    bool WasStopped() const { return m_bStopped; }
    // True when the last run failed because another session held the SQLite database past the busy
    // wait ("database is locked", "database table is locked").
    bool WasBusy() const { return m_bBusy; }
    // The driver's own code of the last failure's first record (SQLite's result code: 8 a read-only
    // database, 10 an I/O error, 19 a constraint); 0 after a success or without one.
    int NativeError() const { return m_nNativeError; }

private:
    // Runs `sql`, or the prepared statement when `sql` is null; the caller holds the mutex.
    bool Run(const std::string_view* sql, const std::vector<DbValue>& parameters);
    bool ReadCell(unsigned short column, const DbColumn& kind, DbValue& cell);
    void Fail(const std::string& fallback);

    DbConnection& m_Connection;
    void* m_hStmt = nullptr;
    long long m_nRowCount = -1;
    std::string m_strError;
    std::string m_strState;
    std::function<bool()> m_StopCheck;  // the connection's, taken when the handle was made
    bool m_bCancelled = false;          // the watcher cancelled the current run
    bool m_bStopped = false;
    bool m_bBusy = false;
    int m_nNativeError = 0;
    bool m_bPrepared = false;
};

// True when `name` may stand as a table or column name in a statement: letters, digits, "_" and "."
// only, not empty, not starting with a digit. Names from settings must pass this before use.
bool IsPlainIdentifier(std::string_view name);

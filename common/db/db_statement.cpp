// db_statement.cpp: statement handles, parameter binding and result reading.
#include "common/db/db_statement.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/db/db_text.h"
#include "common/db/odbc_diagnostics.h"
#include "common/db/odbc_return.h"

namespace {

// Storage a bound parameter points into; it must live until the statement ran.
struct BoundParameter {
    // Only the member that matches the value's type is handed to the driver. `text` keeps the
    // converted bytes, so the pointer bound to the statement stays valid until the call returns.
    std::string text;
    SQLINTEGER number = 0;
    SQL_TIMESTAMP_STRUCT stamp{};
    SQLLEN indicator = 0;
};

// A NULL parameter still needs an SQL type. Text and any other type are sent as VARCHAR.
SQLSMALLINT SqlTypeOf(DbType type) {
    switch (type) {
        case DbType::kInteger:
            return SQL_INTEGER;
        case DbType::kTimestamp:
            return SQL_TYPE_TIMESTAMP;
        case DbType::kText:
        default:
            return SQL_VARCHAR;
    }
}

// The native code of the handle's first diagnostic record; 0 without one.
int FirstNativeError(SQLHSTMT stmt) {
    // The state needs five characters plus the terminator. The text buffer only serves the call,
    // since only the native code is returned.
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[512] = {};
    SQLSMALLINT length = 0;
    if (!OdbcSucceeded(
            SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text, sizeof(text), &length))) {
        // Without a diagnostic record SQLGetDiagRec does not succeed, so callers see 0.
        return 0;
    }
    return static_cast<int>(native);
}

// True when the statement failed because another session holds the SQLite database
// (SQLITE_BUSY 5, SQLITE_LOCKED 6).
bool IsSqliteBusy(SQLHSTMT stmt) {
    const int native = FirstNativeError(stmt);
    return native == 5 || native == 6;
}

// Watches one driver call from a thread of its own and cancels the statement while the stop check
// answers true. The drivers end a wait on SQLCancel from another thread: SQLite's busy wait on a
// locked database gives up, and psqlODBC asks the server to cancel the running statement. The
// cancel is repeated each step, so one that came just before the driver started waiting still
// lands. Made and finished by the thread that makes the call.
class CancelWatch {
public:
    // With an empty stop check no thread is started, and Finish returns false at once.
    CancelWatch(SQLHSTMT stmt, const std::function<bool()>& stopped) {
        if (stopped) {
            // The lambda copies `stopped`, so the watcher does not depend on the caller's function
            // object outliving the call.
            m_Thread = std::thread([this, stmt, stopped] { Watch(stmt, stopped); });
        }
    }
    ~CancelWatch() { Finish(); }
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

    // Called once the driver call returned: no cancel reaches the handle after this. True when a
    // cancel was sent.
    bool Finish() {
        // The thread is joinable only when a stop check was given and the thread has not yet been
        // joined.
        if (m_Thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_Lock);
                // m_bDone is set under the lock and then notified, so the watcher wakes at once
                // instead of after up to kStopCheckStep.
                m_bDone = true;
            }
            m_Changed.notify_all();
            m_Thread.join();
        }
        // This is read after the join, or when no thread ever ran, so it needs no lock.
        return m_bCancelled;
    }

private:
    void Watch(SQLHSTMT stmt, const std::function<bool()>& stopped) {
        // The lock is held while the check and SQLCancel run, and wait_for releases it only while
        // the watcher sleeps.
        std::unique_lock<std::mutex> lock(m_Lock);
        while (!m_bDone) {
            // The check is asked once as soon as the watcher starts, then every kStopCheckStep
            // until Finish.
            if (stopped()) {
                // Under the lock, so Finish (and with it the next use of the handle) waits for it.
                SQLCancel(stmt);
                // Once set, m_bCancelled stays true for this call, even if later checks answer
                // false.
                m_bCancelled = true;
            }
            // A spurious or early wake only repeats the loop, which tests m_bDone again.
            m_Changed.wait_for(lock, kStopCheckStep);
        }
    }

    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_bDone = false;       // guarded by m_Lock
    bool m_bCancelled = false;  // guarded by m_Lock until the thread was joined
    std::thread m_Thread;
};

}  // namespace

// The mutex is held so the connection cannot be disconnected between the check and the allocation.
DbStatement::DbStatement(DbConnection& connection) : m_Connection(connection) {
    std::lock_guard<std::recursive_mutex> lock(m_Connection.StatementMutex());
    if (m_Connection.Handle() == nullptr || !m_Connection.IsConnected()) {
        m_strError = "not connected to the database";
        return;
    }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!OdbcSucceeded(SQLAllocHandle(SQL_HANDLE_STMT, m_Connection.Handle(), &stmt))) {
        // There is no statement handle yet, so the diagnostics come from the connection handle.
        m_strError = OdbcDiagnostics(SQL_HANDLE_DBC, m_Connection.Handle(), "", &m_strState);
        if (m_strError.empty()) {
            m_strError = "cannot allocate a statement";
        }
        return;
    }
    m_hStmt = stmt;
    // The stop check is copied once here, so a later SetStopCheck on the connection does not reach
    // this statement.
    m_StopCheck = m_Connection.StopCheck();
}

DbStatement::~DbStatement() {
    if (m_hStmt != nullptr) {
        // The handle is freed under the connection's mutex, so it never overlaps another thread's
        // driver call.
        std::lock_guard<std::recursive_mutex> lock(m_Connection.StatementMutex());
        SQLFreeHandle(SQL_HANDLE_STMT, m_hStmt);
    }
}

void DbStatement::Fail(const std::string& fallback) {
    // The busy flag is only taken on SQLite connections, where native codes 5 and 6 mean another
    // session holds the database.
    m_bBusy = m_Connection.Dialect() == DbDialect::kSqlite && IsSqliteBusy(m_hStmt);
    m_nNativeError = m_hStmt == nullptr ? 0 : FirstNativeError(m_hStmt);
    m_strError = OdbcDiagnostics(SQL_HANDLE_STMT, m_hStmt, "", &m_strState);
    if (m_strError.empty()) {
        m_strError = fallback;
    }
}

// Shared by Execute, ExecutePrepared and Query, which all hold the mutex. A null `sql` runs what
// Prepare left on the handle, and any other value runs the text directly. All result fields are
// reset first, so nothing from an earlier run leaks into this one.
bool DbStatement::Run(const std::string_view* sql, const std::vector<DbValue>& parameters) {
    m_strError.clear();
    m_strState.clear();
    m_nRowCount = -1;
    m_bCancelled = false;
    m_bStopped = false;
    m_bBusy = false;
    m_nNativeError = 0;
    if (m_hStmt == nullptr) {
        m_strError = "no statement handle";
        return false;
    }
    // A stop that has already come prevents any driver call and reports WasStopped.
    if (m_StopCheck && m_StopCheck()) {
        m_strError = "stopped before the statement ran";
        m_bStopped = true;
        return false;
    }
    // These calls close any open cursor and drop the parameter and column bindings left by an
    // earlier run, so this run binds only its own values.
    SQLFreeStmt(m_hStmt, SQL_CLOSE);
    SQLFreeStmt(m_hStmt, SQL_RESET_PARAMS);
    SQLFreeStmt(m_hStmt, SQL_UNBIND);

    const bool utf8 = m_Connection.TextIsUtf8();
    // The vector is sized once and never grows, so the addresses handed to SQLBindParameter stay
    // fixed until the driver call is over.
    std::vector<BoundParameter> bound(parameters.size());
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const DbValue& value = parameters[i];
        BoundParameter& slot = bound[i];
        // ODBC numbers its parameters from 1.
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN ret;
        if (value.IsNull()) {
            slot.indicator = SQL_NULL_DATA;
            const SQLSMALLINT sql_type = SqlTypeOf(value.Type());
            // A NULL is bound with no buffer, only the SQL_NULL_DATA indicator. The size is 19 for
            // a timestamp, the length of "YYYY-MM-DD HH:MM:SS", and 1 otherwise.
            ret = SQLBindParameter(m_hStmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, sql_type,
                                   sql_type == SQL_TYPE_TIMESTAMP ? 19 : 1, 0, nullptr, 0, &slot.indicator);
        } else if (value.Type() == DbType::kInteger) {
            slot.number = value.Int();
            ret = SQLBindParameter(m_hStmt, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                   &slot.number, 0, nullptr);
        } else if (value.Type() == DbType::kTimestamp) {
            const DbTimestamp& stamp = value.Timestamp();
            slot.stamp.year = static_cast<SQLSMALLINT>(stamp.year);
            slot.stamp.month = static_cast<SQLUSMALLINT>(stamp.month);
            slot.stamp.day = static_cast<SQLUSMALLINT>(stamp.day);
            slot.stamp.hour = static_cast<SQLUSMALLINT>(stamp.hour);
            slot.stamp.minute = static_cast<SQLUSMALLINT>(stamp.minute);
            slot.stamp.second = static_cast<SQLUSMALLINT>(stamp.second);
            // DbTimestamp carries whole seconds, so the fraction is always zero.
            slot.stamp.fraction = 0;
            slot.indicator = sizeof(slot.stamp);
            ret = SQLBindParameter(m_hStmt, number, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                                   19, 0, &slot.stamp, sizeof(slot.stamp), &slot.indicator);
        } else {
            // On UTF-8 connections the Windows-1252 bytes are converted, and the indicator then
            // counts the converted bytes.
            slot.text = utf8 ? Cp1252ToDatabaseUtf8(value.Text()) : value.Text();
            slot.indicator = static_cast<SQLLEN>(slot.text.size());
            // Empty text is declared with size 1 rather than a zero column size. Text over 4000
            // bytes goes as LONGVARCHAR, so a 5000-byte value is bound as SQL_LONGVARCHAR of size
            // 5000.
            const SQLULEN size = slot.text.empty() ? 1 : slot.text.size();
            ret = SQLBindParameter(m_hStmt, number, SQL_PARAM_INPUT, SQL_C_CHAR,
                                   size > 4000 ? SQL_LONGVARCHAR : SQL_VARCHAR, size, 0, slot.text.data(),
                                   static_cast<SQLLEN>(slot.text.size()), &slot.indicator);
        }
        if (!OdbcSucceeded(ret)) {
            Fail("cannot bind a parameter");
            return false;
        }
    }

    std::string text;
    if (sql != nullptr) {
        // The statement text is converted in the same way as text parameters.
        text = utf8 ? Cp1252ToDatabaseUtf8(*sql) : std::string(*sql);
    }
    // With a busy limit of 0 the loop below runs the call exactly once.
    const std::chrono::milliseconds busy_limit = m_Connection.BusyLimit();
    const auto started = std::chrono::steady_clock::now();
    SQLRETURN ret;
    for (;;) {
        {
            // The watch lives only for this block. Finish joins the watcher before the result is
            // looked at, so no cancel can reach the handle during a retry or a later use.
            CancelWatch watch(m_hStmt, m_StopCheck);
            ret = sql == nullptr ? SQLExecute(m_hStmt)
                                 : SQLExecDirect(m_hStmt, reinterpret_cast<SQLCHAR*>(text.data()),
                                                 static_cast<SQLINTEGER>(text.size()));
            m_bCancelled = watch.Finish();
        }
        // A sliced busy wait ran out: the statement changed nothing, so it is tried again until the
        // stop or the data source's whole wait.
        if (OdbcSucceeded(ret) || ret == SQL_NO_DATA || busy_limit.count() == 0 || !IsSqliteBusy(m_hStmt) ||
            std::chrono::steady_clock::now() - started >= busy_limit) {
            break;
        }
        // The stop is asked between slices, and answering true ends the wait as a cancel, so the
        // failure below reports WasStopped.
        if (m_StopCheck()) {
            m_bCancelled = true;
            break;
        }
        // The cursor is closed before the next try, so the handle starts clean.
        SQLFreeStmt(m_hStmt, SQL_CLOSE);
    }
    // The parameters are read during the call; unbind them before their storage goes.
    if (ret != SQL_SUCCESS && ret != SQL_SUCCESS_WITH_INFO && ret != SQL_NO_DATA) {
        Fail("statement failed without a diagnostic");
        // A failure is reported as stopped only when a cancel was sent during the call or between
        // slices.
        m_bStopped = m_bCancelled;
        // The parameters are unbound on the failure path too, before `bound` is destroyed.
        SQLFreeStmt(m_hStmt, SQL_RESET_PARAMS);
        return false;
    }
    SQLFreeStmt(m_hStmt, SQL_RESET_PARAMS);
    SQLLEN count = -1;
    // The row count is left at -1 when the driver cannot give one, and set to 0 for SQL_NO_DATA.
    if (ret != SQL_NO_DATA && OdbcSucceeded(SQLRowCount(m_hStmt, &count))) {
        m_nRowCount = count;
    } else if (ret == SQL_NO_DATA) {
        m_nRowCount = 0;
    }
    return true;
}

bool DbStatement::Execute(std::string_view sql, const std::vector<DbValue>& parameters) {
    std::lock_guard<std::recursive_mutex> lock(m_Connection.StatementMutex());
    m_bPrepared = false;  // a direct run replaces what was prepared on the handle
    const bool ok = Run(&sql, parameters);
    if (m_hStmt != nullptr) {
        // The cursor is closed even after success, so a statement that returned rows leaves
        // nothing open on the handle.
        SQLFreeStmt(m_hStmt, SQL_CLOSE);
    }
    return ok;
}

bool DbStatement::Prepare(std::string_view sql) {
    std::lock_guard<std::recursive_mutex> lock(m_Connection.StatementMutex());
    m_bPrepared = false;
    m_strError.clear();
    m_strState.clear();
    if (m_hStmt == nullptr) {
        m_strError = "no statement handle";
        return false;
    }
    SQLFreeStmt(m_hStmt, SQL_CLOSE);
    // The text is converted as in Run, so prepared and direct statements reach the driver in the
    // same encoding.
    std::string text = m_Connection.TextIsUtf8() ? Cp1252ToDatabaseUtf8(sql) : std::string(sql);
    if (!OdbcSucceeded(SQLPrepare(m_hStmt, reinterpret_cast<SQLCHAR*>(text.data()),
                                  static_cast<SQLINTEGER>(text.size())))) {
        Fail("statement could not be prepared");
        return false;
    }
    m_bPrepared = true;
    return true;
}

bool DbStatement::ExecutePrepared(const std::vector<DbValue>& parameters) {
    std::lock_guard<std::recursive_mutex> lock(m_Connection.StatementMutex());
    // Execute and Query clear m_bPrepared, so a direct run in between makes this refuse until
    // Prepare is called again.
    if (!m_bPrepared) {
        m_strError = "no statement prepared";
        m_strState.clear();
        return false;
    }
    const bool ok = Run(nullptr, parameters);
    if (m_hStmt != nullptr) {
        SQLFreeStmt(m_hStmt, SQL_CLOSE);
    }
    return ok;
}

// Columns are read in order with SQLGetData, which is why Query calls this for columns 1, 2 and
// onward within each row.
bool DbStatement::ReadCell(unsigned short column, const DbColumn& kind, DbValue& cell) {
    SQLLEN indicator = 0;
    if (kind.type == DbType::kInteger) {
        SQLINTEGER number = 0;
        if (!OdbcSucceeded(SQLGetData(m_hStmt, column, SQL_C_SLONG, &number, sizeof(number), &indicator))) {
            Fail("cannot read an integer column");
            return false;
        }
        // A NULL keeps the column's type, so callers can still tell an integer column from a text
        // column.
        cell = indicator == SQL_NULL_DATA ? DbValue::Null(DbType::kInteger)
                                          : DbValue(static_cast<std::int32_t>(number));
        return true;
    }
    if (kind.type == DbType::kTimestamp) {
        SQL_TIMESTAMP_STRUCT stamp{};
        if (!OdbcSucceeded(
                SQLGetData(m_hStmt, column, SQL_C_TYPE_TIMESTAMP, &stamp, sizeof(stamp), &indicator))) {
            Fail("cannot read a date-time column");
            return false;
        }
        // Some drivers answer an unreadable date with success and a NULL indicator.
        if (indicator == SQL_NULL_DATA) {
            cell = DbValue::Null(DbType::kTimestamp);
            return true;
        }
        DbTimestamp value;
        value.year = stamp.year;
        value.month = stamp.month;
        value.day = stamp.day;
        value.hour = stamp.hour;
        value.minute = stamp.minute;
        value.second = stamp.second;
        cell = DbValue(value);
        return true;
    }
    // Text in pieces: the length is not known before reading.
    std::string text;
    // Each piece is written with a terminating zero, so a full piece carries 4095 bytes. A
    // 10000-byte value reports 10000, then 5905, then 1810 remaining, and arrives as 4095 + 4095 +
    // 1810 bytes.
    char buffer[4096];
    for (;;) {
        const SQLRETURN ret = SQLGetData(m_hStmt, column, SQL_C_CHAR, buffer, sizeof(buffer), &indicator);
        // SQL_NO_DATA comes when a previous piece already ended the value.
        if (ret == SQL_NO_DATA) {
            break;
        }
        if (!OdbcSucceeded(ret)) {
            Fail("cannot read a text column");
            return false;
        }
        if (indicator == SQL_NULL_DATA) {
            cell = DbValue::Null(DbType::kText);
            return true;
        }
        // More is pending when the driver truncated this piece and either cannot tell the total
        // (SQL_NO_TOTAL) or reports at least a full buffer still to come.
        const bool more = ret == SQL_SUCCESS_WITH_INFO &&
                          (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof(buffer)));
        const std::size_t got =
            more ? sizeof(buffer) - 1 : std::min(static_cast<std::size_t>(indicator), sizeof(buffer) - 1);
        text.append(buffer, got);
        if (!more) {
            break;
        }
    }
    // The conversion runs on the whole value, so a UTF-8 sequence split between two pieces is
    // joined before it is decoded.
    if (m_Connection.TextIsUtf8()) {
        text = DatabaseUtf8ToCp1252(text);
    }
    // The cut is counted in Windows-1252 bytes after the conversion. A max_length of 0 keeps the
    // whole text.
    if (kind.max_length > 0 && text.size() > kind.max_length) {
        text.resize(kind.max_length);
    }
    cell = DbValue(std::move(text));
    return true;
}

// A max_rows of 0 means no limit. `rows` is emptied first and again on any failure, so a caller
// never sees a partial result.
bool DbStatement::Query(std::string_view sql, const std::vector<DbValue>& parameters,
                        const std::vector<DbColumn>& columns, std::vector<DbRow>& rows,
                        std::size_t max_rows) {
    rows.clear();
    std::lock_guard<std::recursive_mutex> lock(m_Connection.StatementMutex());
    if (m_hStmt != nullptr) {
        // Lets the server stop early; the loop below keeps the limit whatever the driver does.
        SQLSetStmtAttr(m_hStmt, SQL_ATTR_MAX_ROWS,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(max_rows)), 0);
    }
    m_bPrepared = false;
    const bool ran = Run(&sql, parameters);
    if (m_hStmt != nullptr && max_rows > 0) {
        SQLSetStmtAttr(m_hStmt, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(0)), 0);
    }
    if (!ran) {
        return false;
    }
    bool ok = true;
    for (;;) {
        // The limit is tested before each fetch, so no row beyond it is fetched.
        if (max_rows > 0 && rows.size() >= max_rows) {
            break;
        }
        const SQLRETURN ret = SQLFetch(m_hStmt);
        if (ret == SQL_NO_DATA) {
            break;
        }
        if (!OdbcSucceeded(ret)) {
            Fail("cannot fetch a row");
            // A cancel that came as the statement finished closes its cursor in some drivers.
            m_bStopped = m_bCancelled;
            ok = false;
            break;
        }
        // Each row holds one cell per requested column, and the first cell that cannot be read
        // ends the whole query.
        DbRow row(columns.size());
        for (std::size_t i = 0; ok && i < columns.size(); ++i) {
            ok = ReadCell(static_cast<unsigned short>(i + 1), columns[i], row[i]);
        }
        if (!ok) {
            break;
        }
        rows.push_back(std::move(row));
    }
    // Closing the cursor discards any rows left unread because of the limit.
    SQLFreeStmt(m_hStmt, SQL_CLOSE);
    if (!ok) {
        rows.clear();
    }
    return ok;
}

// Accepts ASCII letters, digits, "_" and ".", but not an empty name or one that starts with a
// digit. So "queue.items" passes, and "9a" or a name holding a blank does not.
bool IsPlainIdentifier(std::string_view name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) {
        return false;
    }
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes above 127 are rejected before isalnum, so letters from a locale's extended range
        // never count as plain.
        if (byte > 127 || !(std::isalnum(byte) || c == '_' || c == '.')) {
            return false;
        }
    }
    return true;
}

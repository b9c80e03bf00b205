// db_connection.h: one ODBC connection (with its own environment) that several threads may share.
//
// Every statement on the connection runs under the connection's statement mutex (DbStatement takes
// it), so threads sharing the connection never interleave inside the driver. A caller that needs two
// statements to run as one step (a count and the insert that depends on it) holds StatementMutex()
// around both; the mutex is recursive for that reason.
//
// Names in statements are written unquoted, the same text for every engine: SQLite matches names
// without regard to case and PostgreSQL folds them to lower case (db/ creates them unquoted too).
// Date arithmetic and "first row only" differ between engines: compute cut-off times in C++ and pass
// them as timestamp parameters; ask for the first row with DbStatement::Query's row limit.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/db/db_value.h"
#include "common/db/driver_connect.h"

class DbStatement;

enum class DbDialect { kUnknown, kSqlite, kPostgreSql };

inline constexpr std::chrono::seconds kDefaultLoginTimeout{5};

// Owned by whoever opened it (the host's service manager, a channel, a test); shared by reference
// with the threads that run statements on it, which must all be done before it is disconnected or
// destroyed. Owns the ODBC environment and connection handles. Connect and Disconnect are called by
// the owner while no statement runs; statements may come from any thread. Not copyable.
class DbConnection {
public:
    DbConnection();
    ~DbConnection();  // disconnects
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // Connects to a data source name with a login. True on success (also with information). Text is
    // given and taken as Windows-1252 bytes; on PostgreSQL it travels as UTF-8, converted by
    // DbStatement (see db_text.h), so every byte value is stored and read back.
    bool ConnectDsn(const std::string& dsn, const std::string& user, const std::string& password,
                    std::chrono::seconds login_timeout = kDefaultLoginTimeout);
    // Connects with a full connection string (see BuildConnectionString), never prompting. When the
    // string has the SQLite driver open its database without creating it (NoCreat) and the file is
    // missing, LastError begins by naming the file and the reason.
    bool ConnectString(const std::string& connection_string,
                       std::chrono::seconds login_timeout = kDefaultLoginTimeout);
    // Both connects wait at most the log-in time-out for each address the driver tries; with a stop
    // check (SetStopCheck) they also give up within kStopCheckStep once it answers true, failing with
    // LastError "connect given up: stopping" (see driver_connect.h).
    void Disconnect();

    bool IsConnected() const;
    // The engine behind the connection (from the driver's DBMS name); kUnknown when not connected.
    DbDialect Dialect() const;
    // True when statements, text parameters and text cells travel as UTF-8 and DbStatement converts
    // them (PostgreSQL); false when the driver stores our bytes as they are (SQLite).
    bool TextIsUtf8() const;
    // Diagnostics of the last failed connect ("[state] text; ..."), passwords removed.
    std::string LastError() const;

    // A check, asked every kStopCheckStep while this connection connects (from the connecting thread)
    // or runs a statement (from a watcher thread), that answers true once its owner is stopping: the
    // connect is given up, or the statement is cancelled in the driver (a SQLite busy wait or a
    // PostgreSQL server still working) and fails with DbStatement::WasStopped(). Must be safe from
    // any thread. Empty (the default): never cancelled. Set it before connecting: the SQLite driver
    // does not end its busy wait on a cancel, so a SQLite connection made with a stop check waits on
    // a locked database in slices of kSqliteBusySlice, which DbStatement repeats, asking the check
    // between them, until the data source's own wait (the connection string's Timeout, else
    // PeerAnswerTiming(kSqliteBusyLimit)) has passed.
    void SetStopCheck(std::function<bool()> stopped);
    std::function<bool()> StopCheck() const;
    // The whole busy wait that DbStatement takes in slices; 0 when the driver waits on its own.
    std::chrono::milliseconds BusyLimit() const;

    // Runs `sql` (without a result set) through a statement this connection prepared for it the first
    // time and keeps until it disconnects; for the statements run once per message. Safe from any
    // thread. On failure `error` (when given) receives the diagnostics, and the statement is dropped,
    // so the next run prepares it afresh.
    bool ExecutePrepared(std::string_view sql, const std::vector<DbValue>& parameters,
                         std::string* error = nullptr);
    // Statements prepared and kept so far.
    std::size_t PreparedStatementCount() const;

    // Runs `body`, whose statements on this connection then form one transaction: committed when
    // `body` returns true, rolled back when it returns false or the commit fails. No other thread's
    // statement runs on the connection meanwhile. True once committed; false, with nothing of `body`
    // kept, otherwise (also when not connected or the driver has no transactions). Safe from any
    // thread; `body` must not wait on anything but the database.
    bool RunAsOneTransaction(const std::function<bool()>& body);

    // Serialises the statements of this connection; recursive.
    std::recursive_mutex& StatementMutex() { return m_StatementLock; }

    // The ODBC connection handle for DbStatement; nullptr when not connected. Use under the mutex.
    void* Handle() const { return m_hDbc; }

private:
    bool BeginConnect(std::chrono::seconds login_timeout);  // caller holds the mutex
    // After the driver call: true when connected; else the error taken. Caller holds the mutex.
    bool FinishConnect(DriverConnectResult result, const std::string& password);
    void FailConnect(const std::string& secret);  // caller holds the mutex
    void AfterConnect();                          // caller holds the mutex
    void ReleaseHandles();                        // caller holds the mutex

    mutable std::recursive_mutex m_StatementLock;
    void* m_hEnv = nullptr;  // guarded by m_StatementLock
    void* m_hDbc = nullptr;  // guarded by m_StatementLock
    // Written under m_StatementLock; read without it by IsConnected, which every sending thread asks
    // before each statement while another may hold the lock for a whole transaction.
    std::atomic<bool> m_bConnected{false};
    DbDialect m_Dialect = DbDialect::kUnknown;  // guarded by m_StatementLock
    bool m_bTextIsUtf8 = false;                 // guarded by m_StatementLock
    std::string m_strLastError;                 // guarded by m_StatementLock
    std::function<bool()> m_StopCheck;          // guarded by m_StatementLock
    std::chrono::milliseconds m_BusyLimit{0};   // guarded by m_StatementLock
    bool m_bSlicing = false;                    // guarded by m_StatementLock: reconnecting sliced
    // Kept prepared statements by their text, guarded by m_StatementLock; freed before the
    // connection handle goes.
    std::vector<std::pair<std::string, std::unique_ptr<DbStatement>>> m_Prepared;
};

// One slice of a sliced SQLite busy wait, and the whole wait when the connection string names none
// (the Timeout that setup writes into the data source).
inline constexpr std::chrono::milliseconds kSqliteBusySlice{250};
inline constexpr std::chrono::milliseconds kSqliteBusyLimit{100000};

// How often a running statement asks its connection's stop check.
inline constexpr std::chrono::milliseconds kStopCheckStep{50};

// Points unixODBC at the instance's odbc.ini and odbcinst.ini ($VANTRELL_HOME) unless ODBCINI or
// ODBCSYSINI were set when the process first connected; then the given files (or the system's) stay.
// Connect calls it; the environment is changed only when the instance folder changed. unixODBC keeps
// some of what it read (the system ini folder among it) for the rest of the process, so a process
// works with one instance folder: tests that need the data source by name run in a process of their own.
void SelectInstanceOdbcIni();

// "KEY=value;KEY=value" from pairs. A value holding ";", "{", "}" or blanks at either end is
// brace-quoted with "}" doubled, so no value can add an attribute of its own; other values stay bare
// because several drivers take braces literally outside the password. False (and `out` empty) when a
// key is empty or not plain letters, digits and "_", or a value holds a zero byte.
bool BuildConnectionString(const std::vector<std::pair<std::string, std::string>>& attributes,
                           std::string& out);

// The connection string with the values of PWD and PASSWORD replaced by "****", for logs.
std::string RedactConnectionString(const std::string& connection_string);

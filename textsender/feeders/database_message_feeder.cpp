#include "textsender/feeders/database_message_feeder.h"

#include <utility>
#include <vector>

#include "common/db/configured_database.h"
#include "common/db/db_connection.h"
#include "common/db/db_statement.h"
#include "common/db/db_text.h"
#include "common/db/db_value.h"
#include "common/db/odbc_diagnostics.h"
#include "common/debug_log.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/wake_event.h"

namespace {

namespace L = RegistryLayout;

std::string DatabaseKey() {
    return std::string(L::Feeders::kKey) + "\\DATABASE";
}

// SQLSTATEs that say the connection itself failed, not the statement: class 08 (connection
// exception), HYT (a time-out) and 57P (the server shutting down, crashed or not yet accepting).
bool IsConnectionState(const std::string& state) {
    return state.rfind("08", 0) == 0 || state.rfind("HYT", 0) == 0 || state.rfind("57P", 0) == 0;
}

// SQLSTATEs of a database busy with other work: a serialization failure, a deadlock, a lock not
// available, a statement cancelled (by a time-out or an administrator). The same insert may well go
// in a moment later.
bool IsBusyState(const std::string& state) {
    return state == "40001" || state == "40P01" || state == "55P03" || state == "57014";
}

}  // namespace

CDatabaseMessageFeeder::CDatabaseMessageFeeder(CDebugLog* log) : m_pLog(log) {
    ReadSettings();
}

void CDatabaseMessageFeeder::OpenFirstTime() {
    if (!m_bOpened) {
        m_bOpened = true;
        m_bConnected = DatabaseInitialise();
    }
}

bool CDatabaseMessageFeeder::IsDatabaseConnected() {
    OpenFirstTime();
    return m_bConnected;
}

CDatabaseMessageFeeder::~CDatabaseMessageFeeder() {
    if (m_pConnection && m_pConnection->IsConnected()) {
        Log("in Destructor close the connection");
        m_pConnection->Disconnect();
    }
}

void CDatabaseMessageFeeder::SetStopSignal(const WakeEvent* stop) {
    CMessageFeeder::SetStopSignal(stop);
    // A connection opened before the signal was known cannot be stopped: open it again with it.
    if (stop != nullptr && m_bConnected) {
        m_bConnected = DatabaseInitialise();
    }
}

bool CDatabaseMessageFeeder::Connect() {
    m_bOpened = true;
    if (m_bConnected && m_pConnection && m_pConnection->IsConnected()) {
        return true;
    }
    m_bConnected = DatabaseInitialise();
    return m_bConnected;
}

std::string CDatabaseMessageFeeder::DescribeEndpoint() const {
    if (m_nDefault == 1) {
        return "data source Vantrell";
    }
    std::string where;
    if (!m_Database.Server.empty()) {
        where = "server " + m_Database.Server;
    }
    if (!m_Database.Database.empty()) {
        where += (where.empty() ? "database " : ", database ") + m_Database.Database;
    }
    return where.empty() ? "driver " + m_Database.Driver : where;
}

bool CDatabaseMessageFeeder::Stopping() const {
    return m_pStop != nullptr && m_pStop->IsSet();
}

void CDatabaseMessageFeeder::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

void CDatabaseMessageFeeder::ReadSettings() {
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    Log("\n Getting Value of default db");
    if (!key.OpenKey(L::kRoot) || !key.OpenSubKey(DatabaseKey())) {
        return;
    }
    m_nDefault = key.QueryDWORDValue(L::Channel::kDbDefault);
    if (m_nDefault != 1) {
        m_Database = ReadConfiguredDatabase(key);
        m_strMessageColumn = key.QueryStringValue(L::Channel::kDbMessage);
        m_strMobileColumn = key.QueryStringValue(L::Channel::kDbMobile);
        m_strIndexColumn = key.QueryStringValue(L::Feeders::kDbIndex);
        m_strStatusColumn = key.QueryStringValue(L::Channel::kDbStatus);
        m_strTypeColumn = key.QueryStringValue(L::Feeders::kDbSMSType);
        m_strTimeColumn = key.QueryStringValue(L::Feeders::kDbSMSStoredTimeCOl);
        m_strPriorityColumn = key.QueryStringValue(L::Feeders::kDbPriorityCOl);
        m_strTable = key.QueryStringValue(L::Channel::kDbTable);
        Log("\n Driver = " + m_Database.Driver + ", Server = " + m_Database.Server +
            ", Database = " + m_Database.Database + ", Uid = " + m_Database.User + ", Table = " + m_strTable);
    }
    m_nRecIndex = key.QueryDWORDValue(L::Feeders::kRecIndex);
    key.CloseSubKey();
    key.CloseKey();
}

bool CDatabaseMessageFeeder::DatabaseInitialise() {
    Log("comes in DatabaseInitialise()");
    m_pConnection = std::make_unique<DbConnection>();
    // A locked or stalled database must not hold the sending thread past the spooler's stop.
    if (m_pStop != nullptr) {
        const WakeEvent* stop = m_pStop;
        m_pConnection->SetStopCheck([stop] { return stop->IsSet(); });
    }
    std::string connection_string;
    if (m_nDefault == 1) {
        Log("Default Db");
        BuildConnectionString({{"DSN", "Vantrell"}}, connection_string);
        m_strTable = "tblSMSQueue";
        m_strMobileColumn = "MobileNo";
        m_strMessageColumn = "Message";
        m_strIndexColumn = "RecordIndexNo";
        m_strTypeColumn = "SMSMessageType";
        m_strStatusColumn = "Status";
        m_strTimeColumn = "inserttime";
        m_strPriorityColumn = "priority";
    } else {
        Log("Configurable Database");
        std::string fault;
        if (!PrepareConfiguredConnection(m_Database,
                                         {{"DbTable", m_strTable},
                                          {"DbMobile", m_strMobileColumn},
                                          {"DbMessage", m_strMessageColumn},
                                          {"DbSMSType", m_strTypeColumn},
                                          {"DbIndex", m_strIndexColumn},
                                          {"DbSMSStoredTimeCOl", m_strTimeColumn},
                                          {"DbPriorityCol", m_strPriorityColumn}},
                                         connection_string, fault)) {
            Log(fault);
            SetFailureReason(fault);
            return false;
        }
    }
    if (!m_pConnection->ConnectString(connection_string)) {
        Log("Unable to open database");
        Log("database error " + m_pConnection->LastError());
        SetFailureReason(OneLineDriverText(m_pConnection->LastError()));
        return false;
    }
    SetFailureReason("");
    return true;
}

bool CDatabaseMessageFeeder::SendMessage(const std::string& number, const std::string& text, int /*report*/,
                                         int& /*carry*/, std::string* /*reference*/) {
    return Insert(number, text, false);
}

bool CDatabaseMessageFeeder::SendFlashMessage(const std::string& number, const std::string& text,
                                              int /*report*/, std::string* /*reference*/) {
    return Insert(number, text, true);
}

bool CDatabaseMessageFeeder::Insert(const std::string& number, const std::string& text, bool flash) {
    SetError(ERROR_NONE);
    // The application that reads the queue sends to the number as it stands: nothing but a number
    // may reach its wire through the table.
    if (!HasOnlyNumberCharacters(number)) {
        SetError(ERROR_TEXTREFUSED, "the number holds more than digits and one leading \"+\"");
        Log("\n Database channel: number refused: it holds more than digits and one leading \"+\"");
        return false;
    }
    if (Stopping()) {
        SetError(ERROR_STOPPED);
        return false;
    }
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    const bool key_open = key.OpenKey(L::kRoot) && key.OpenSubKey(DatabaseKey());
    Log("\n Getting Value of RecordIndex");
    if (key_open) {
        m_nRecIndex = key.QueryDWORDValue(L::Feeders::kRecIndex);
    }
    m_bOpened = true;
    if (!m_bConnected) {
        Log(" DbStatus fail");
        m_bConnected = DatabaseInitialise();
        if (!m_bConnected) {
            // The database cannot be reached now: the message waits for it.
            SetError(Stopping() ? ERROR_STOPPED : ERROR_CONNECTIONLOST);
            return false;
        }
    } else {
        Log(" DbStatus true");
    }
    std::string stored = text;
    while (!stored.empty() && (stored.back() == '\r' || stored.back() == '\n')) {
        stored.pop_back();
    }
    // SQLite keeps text as the bytes it is given, and every program that reads the table takes them for
    // UTF-8: hand it the UTF-8 that a PostgreSQL connection gets from the statement.
    if (m_pConnection->Dialect() == DbDialect::kSqlite) {
        stored = Cp1252ToDatabaseUtf8(stored);
    }
    const std::uint32_t index = m_nRecIndex + 1;
    std::string sql = "INSERT INTO " + m_strTable + " (" + m_strMobileColumn + ", " + m_strMessageColumn +
                      ", " + m_strTypeColumn + ", " + m_strIndexColumn;
    std::vector<DbValue> parameters = {DbValue(number), DbValue(stored), DbValue(std::int32_t{flash ? 1 : 0}),
                                       DbValue(static_cast<std::int32_t>(index))};
    if (flash) {
        sql += ") VALUES (?, ?, ?, ?)";
    } else {
        sql += ", " + m_strTimeColumn + ", " + m_strPriorityColumn + ") VALUES (?, ?, ?, ?, ?, ?)";
        parameters.emplace_back(NowLocalTimestamp());
        parameters.emplace_back(static_cast<std::int32_t>(GetPriority()));
    }
    bool inserted = false;
    bool stopped = false;
    bool busy = false;
    std::string error;
    std::string state;
    {
        // The statement is released before the connection may be closed below.
        DbStatement statement(*m_pConnection);
        inserted = statement.IsAllocated() && statement.Execute(sql, parameters);
        stopped = statement.WasStopped();
        error = statement.ErrorText();
        state = statement.SqlState();
        busy = statement.WasBusy();
    }
    if (stopped) {
        // Cut short by the stop: no row went in, and the message goes out after the next start.
        Log("\n Database channel: insert cancelled by the stop");
        m_pConnection->Disconnect();
        m_bConnected = false;
        SetError(ERROR_STOPPED);
        return false;
    }
    if (!inserted) {
        Log("Database connection problem");
        Log("database error " + error);
        m_pConnection->Disconnect();
        m_bConnected = false;
        ClassifyFailedInsert(state, error, busy);
        return false;
    }
    Log("Query Run successfully");
    // The row is in the queue whatever happens to the index now: reporting a failure would make the
    // sending thread send the message again and queue it twice.
    if (!key_open) {
        Log("\n RecIndex not written: the DATABASE key of the feeders cannot be opened");
        return true;
    }
    key.SetDWORDValue(L::Feeders::kRecIndex, index);
    if (key.GetLastError() != 0) {
        Log("\n RecIndex not written: registry error " + std::to_string(key.GetLastError()));
    } else {
        m_nRecIndex = index;
    }
    return true;
}

void CDatabaseMessageFeeder::ClassifyFailedInsert(const std::string& state, const std::string& error,
                                                  bool busy) {
    // No handle, or a connection-class state: the database went away under the insert, and the message
    // is not at fault.
    if (state.empty() || IsConnectionState(state)) {
        SetFailureReason(OneLineDriverText(error));
        SetError(ERROR_CONNECTIONLOST);
        return;
    }
    // Other work held the database past the wait: the row provably did not go in, and the same
    // insert may well go in a moment later, so the message waits in the spool for another try.
    if (busy || IsBusyState(state)) {
        SetFailureReason(OneLineDriverText(error));
        SetError(ERROR_HTTPSENDGETREQFAILED);
        return;
    }
    SetError(ERROR_REFUSED, OneLineDriverText(error));
}

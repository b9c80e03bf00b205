#include "pollserver/pollers/database_message_poller.h"

#include <chrono>
#include <utility>
#include <vector>

#include "common/db/configured_database.h"
#include "common/db/db_connection.h"
#include "common/db/db_statement.h"
#include "common/db/db_text.h"
#include "common/debug_log.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "pollserver/polling_flag.h"

namespace {

namespace L = RegistryLayout;

// How long marking a stored message's row read may still wait once the server is stopping: long
// enough for an update that is merely slow, short enough for the stop.
constexpr std::chrono::seconds kConfirmGrace{1};

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "name = ?" for a value, "name IS NULL" for a NULL (which equals nothing).
std::string Matches(const std::string& column, const DbValue& value, std::vector<DbValue>& parameters) {
    if (value.IsNull()) {
        return column + " IS NULL";
    }
    parameters.push_back(value);
    return column + " = ?";
}

// A row's text in the system's single-byte characters. SQLite keeps text as it was written: UTF-8
// from another program (its shell, most libraries), Windows-1252 bytes from this system. Well-formed
// UTF-8 is converted ("?" for a character the code page lacks); other bytes stay as they are. A
// PostgreSQL connection converts in the statement already.
std::string SingleByteText(const DbValue& value, bool convert_utf8) {
    return convert_utf8 ? DatabaseUtf8ToCp1252(value.Text()) : value.Text();
}

// The number and the text as the poll thread gets them: the number without surrounding blanks, both
// cut to the longest value a request takes from a row.
std::string HandedOutNumber(const DbValue& number, bool convert_utf8) {
    return Trimmed(SingleByteText(number, convert_utf8)).substr(0, CDatabaseMessagePoller::kMaxNumberBytes);
}

std::string HandedOutText(const DbValue& text, bool convert_utf8) {
    return SingleByteText(text, convert_utf8).substr(0, CDatabaseMessagePoller::kMaxTextBytes);
}

}  // namespace

CDatabaseMessagePoller::CDatabaseMessagePoller(CDebugLog* log) : m_pLog(log) {
    Log("\n Opening Registry Key for Receivers");
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey(L::kRoot) || !key.OpenSubKey(std::string(L::Receivers::kKey) + "\\DATABASE")) {
        return;
    }
    Log("\n Opened DATABASEMESSAGEFEEDER Key to read");
    m_Database = ReadConfiguredDatabase(key);
    m_strMessageColumn = key.QueryStringValue(L::Channel::kDbMessage);
    m_strMobileColumn = key.QueryStringValue(L::Channel::kDbMobile);
    m_strDateColumn = key.QueryStringValue(L::Receivers::kDbDate);
    m_strStatusColumn = key.QueryStringValue(L::Channel::kDbStatus);
    m_nDefault = key.QueryDWORDValue(L::Channel::kDbDefault);
    m_strTable = key.QueryStringValue(L::Channel::kDbTable);
    Log("\n Driver = " + m_Database.Driver + ", Server = " + m_Database.Server +
        ", Database = " + m_Database.Database + ", Uid = " + m_Database.User + ", Table = " + m_strTable +
        ", DbDefault = " + std::to_string(m_nDefault));
    Log("\n Closing Registry Key");
    key.CloseSubKey();
    key.CloseKey();
}

void CDatabaseMessagePoller::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

bool CDatabaseMessagePoller::Open(DbConnection& connection, std::function<bool()> stopped) {
    // A locked or stalled database must not hold the poll thread past the server's stop.
    connection.SetStopCheck(std::move(stopped));
    std::string connection_string;
    if (m_nDefault == 1) {
        BuildConnectionString({{"DSN", "Vantrell"}}, connection_string);
        m_strTable = "tblReqSMS";
        m_strMobileColumn = "MobileNumber";
        m_strMessageColumn = "Message";
        m_strDateColumn = "SentTime";
        m_strStatusColumn = "Read";
    } else {
        std::string fault;
        if (!PrepareConfiguredConnection(m_Database,
                                         {{"DbTable", m_strTable},
                                          {"DbMobile", m_strMobileColumn},
                                          {"DbMessage", m_strMessageColumn},
                                          {"DbDate", m_strDateColumn},
                                          {"DbStatus", m_strStatusColumn}},
                                         connection_string, fault)) {
            Log("\n " + fault);
            return false;
        }
    }
    if (!connection.ConnectString(connection_string)) {
        Log("\n Unable to open database");
        Log("\n database error " + connection.LastError());
        return false;
    }
    return true;
}

bool CDatabaseMessagePoller::FetchMessage(std::string& mobile, std::string& message,
                                          std::string& /*reserved*/, int /*reserved_number*/) {
    Log("\n Fetching message");
    m_Pending.reset();
    if (FetchHeldMessage(mobile, message)) {
        return true;
    }
    DbConnection connection;
    if (!Open(connection, [] { return !g_bPolling.load(); })) {
        return false;
    }
    const bool keyed = m_nDefault == 1;
    std::string sql = "SELECT " + m_strMobileColumn + ", " + m_strMessageColumn;
    // A row without a key is marked by its values, so they are read whole: a cut value would match no
    // row, and the row would come again at every fetch. What is handed out is cut all the same.
    const std::size_t number_limit = keyed ? kMaxNumberBytes : 0;
    const std::size_t text_limit = keyed ? kMaxTextBytes : 0;
    std::vector<DbColumn> columns = {{DbType::kText, number_limit}, {DbType::kText, text_limit}};
    if (keyed) {
        sql += ", RecordId";
        columns.push_back({DbType::kInteger, 0});
    }
    sql += " FROM " + m_strTable + " WHERE " + m_strStatusColumn + " = 0";
    if (keyed) {
        sql += " ORDER BY RecordId";
    }
    std::vector<DbRow> rows;
    {
        DbStatement statement(connection);
        if (!statement.Query(sql, {}, columns, rows, 1)) {
            Log(statement.WasStopped() ? std::string("\n Fetch cancelled by the stop")
                                       : "\n database error " + statement.ErrorText());
            return false;
        }
    }
    if (rows.empty()) {
        return false;
    }
    Row row;
    row.Number = rows[0][0];
    row.Text = rows[0][1];
    if (keyed) {
        if (rows[0][2].IsNull()) {
            Log("\n database error: an unread row without a RecordId");
            return false;
        }
        row.Key = rows[0][2].Int();
    }
    row.ConvertUtf8 = connection.Dialect() == DbDialect::kSqlite;
    mobile = HandedOutNumber(row.Number, row.ConvertUtf8);
    message = HandedOutText(row.Text, row.ConvertUtf8);
    m_Pending = std::move(row);
    m_bPendingIsCopy = false;
    return true;
}

bool CDatabaseMessagePoller::FetchHeldMessage(std::string& mobile, std::string& message) {
    if (m_nCopies <= 0) {
        return false;
    }
    mobile = m_strCopyNumber;
    message = m_strCopyText;
    m_bPendingIsCopy = true;
    return true;
}

void CDatabaseMessagePoller::ConfirmMessage(bool stored) {
    if (m_bPendingIsCopy) {
        m_bPendingIsCopy = false;
        if (stored) {
            --m_nCopies;
        }
        return;
    }
    if (!stored || !m_Pending) {
        m_Pending.reset();  // the row stays unread and comes again
        return;
    }
    const Row row = std::move(*m_Pending);
    m_Pending.reset();
    DbConnection connection;
    // The message is already stored: the mark is given a moment after a stop, and if the database
    // holds it longer the row is taken again after the next start (twice rather than never).
    const auto started = std::chrono::steady_clock::now();
    if (!Open(connection, [started] {
            return !g_bPolling.load() && std::chrono::steady_clock::now() - started > kConfirmGrace;
        })) {
        Log("\n The stored message's row could not be marked read; it will be taken again");
        return;
    }
    std::vector<DbValue> parameters;
    std::string sql = "UPDATE " + m_strTable + " SET " + m_strStatusColumn + " = 1 WHERE " +
                      m_strStatusColumn + " = 0 AND ";
    if (row.Key) {
        sql += "RecordId = ?";
        parameters.emplace_back(*row.Key);
    } else {
        // One at a time: the parameters must follow the order of their markers.
        sql += Matches(m_strMobileColumn, row.Number, parameters);
        sql += " AND ";
        sql += Matches(m_strMessageColumn, row.Text, parameters);
    }
    long long changed = 0;
    {
        DbStatement statement(connection);
        if (!statement.Execute(sql, parameters)) {
            Log("\n database error " + statement.ErrorText());
            Log("\n The stored message's row could not be marked read; it will be taken again");
            return;
        }
        changed = statement.RowCount();
    }
    if (changed == 0) {
        Log("\n The stored message's row was no longer unread when it was marked");
    } else if (changed > 1) {
        // The same number and text in several unread rows: every row marked read becomes a request.
        Log("\n " + std::to_string(changed) + " unread rows held the same message; each is handed out");
        m_strCopyNumber = HandedOutNumber(row.Number, row.ConvertUtf8);
        m_strCopyText = HandedOutText(row.Text, row.ConvertUtf8);
        m_nCopies += changed - 1;
    }
}

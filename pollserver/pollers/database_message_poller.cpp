#include "pollserver/pollers/database_message_poller.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "common/db/configured_database.h"
#include "common/db/db_connection.h"
#include "common/db/db_statement.h"
#include "common/debug_log.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "pollserver/pollers/database_row_form.h"
#include "pollserver/polling_flag.h"

namespace {

namespace L = RegistryLayout;

// How long marking a stored message's row read may still wait once the server is stopping: long
// enough for an update that is merely slow, short enough for the stop.
constexpr std::chrono::seconds kConfirmGrace{1};

// Most unread rows looked through for a row whose mark matched nothing.
constexpr std::size_t kMostRowsLookedThrough = 10000;

std::string TrimmedOfBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "expression = ?" for a value, "expression IS NULL" for a NULL (which equals nothing).
std::string Matches(const std::string& expression, const DbValue& value, std::vector<DbValue>& parameters) {
    if (value.IsNull()) {
        return expression + " IS NULL";
    }
    parameters.push_back(value);
    return expression + " = ?";
}

bool SameValue(const DbValue& a, const DbValue& b) {
    return a.IsNull() == b.IsNull() && a.Text() == b.Text();
}

}  // namespace

bool CDatabaseMessagePoller::Row::operator==(const Row& other) const {
    if (Key || other.Key) {
        return Key == other.Key;
    }
    return SameValue(Locator, other.Locator) && SameValue(Number, other.Number) &&
           SameValue(Text, other.Text);
}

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
            SetFailureReason(fault);
            return false;
        }
    }
    if (!connection.ConnectString(connection_string)) {
        Log("\n Unable to open database");
        Log("\n database error " + connection.LastError());
        SetFailureReason(connection.LastError());
        return false;
    }
    return true;
}

bool CDatabaseMessagePoller::Connect() {
    DbConnection connection;
    return Open(connection, [this] { return !g_bPolling.load() || StopSignalled(); });
}

std::string CDatabaseMessagePoller::DescribeEndpoint() const {
    if (m_nDefault == 1) {
        return "data source Vantrell";
    }
    std::string endpoint;
    if (!m_Database.Server.empty()) {
        endpoint = "server " + m_Database.Server;
    }
    if (!m_Database.Database.empty()) {
        endpoint += (endpoint.empty() ? "database " : ", database ") + m_Database.Database;
    }
    if (endpoint.empty()) {
        endpoint = "driver " + m_Database.Driver;
    }
    return endpoint;
}

std::string CDatabaseMessagePoller::Identifies(const DatabaseRowForm& form, const Row& row,
                                               std::vector<DbValue>& parameters) const {
    if (row.Key) {
        parameters.emplace_back(*row.Key);
        return "RecordId = ?";
    }
    // One at a time: the parameters must follow the order of their markers.
    std::string condition;
    if (!row.Locator.IsNull()) {
        condition = form.LocatorIs() + " AND ";
        parameters.push_back(row.Locator);
    }
    condition += Matches(form.Exact(m_strMobileColumn), row.Number, parameters);
    condition += " AND ";
    condition += Matches(form.Exact(m_strMessageColumn), row.Text, parameters);
    return condition;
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
    DatabaseRowForm form;
    std::string error;
    if (!form.Read(connection, error)) {
        Log("\n database error " + error);
        return false;
    }
    if (!MarkUnmarkedRows(connection, form)) {
        return false;
    }
    if (FetchHeldMessage(mobile, message)) {
        return true;  // further rows that a mark just made found
    }
    const bool keyed = m_nDefault == 1;
    // The values are read whole and exactly as stored: the mark compares them so (a cut or converted
    // value would match no row, and the row would come again at every fetch). What is handed out is
    // cut all the same.
    std::string sql = "SELECT " + form.Exact(m_strMobileColumn) + ", " + form.Exact(m_strMessageColumn);
    std::vector<DbColumn> columns = {{DbType::kText, 0}, {DbType::kText, 0}};
    // The row's place beside its values: rows holding the same values are told apart, and the mark
    // sets exactly the one handed out.
    const std::string locator = keyed ? "" : form.Locator();
    if (keyed) {
        sql += ", RecordId";
        columns.push_back({DbType::kInteger, 0});
    } else if (!locator.empty()) {
        sql += ", " + locator;
        columns.push_back({DbType::kText, 0});
    }
    std::vector<DbValue> parameters;
    sql += " FROM " + m_strTable + " WHERE " + m_strStatusColumn + " = 0" + PassOver(form, parameters);
    if (keyed) {
        sql += " ORDER BY RecordId";
    }
    std::vector<DbRow> rows;
    {
        DbStatement statement(connection);
        if (!statement.Query(sql, parameters, columns, rows, 1)) {
            Log(statement.WasStopped() ? std::string("\n Fetch cancelled by the stop")
                                       : "\n database error " + statement.ErrorText());
            return false;
        }
    }
    if (rows.empty()) {
        return false;
    }
    UnmarkedRow row;
    row.Identity.Number = rows[0][0];
    row.Identity.Text = rows[0][1];
    if (keyed) {
        if (rows[0][2].IsNull()) {
            Log("\n database error: an unread row without a RecordId");
            return false;
        }
        row.Identity.Key = rows[0][2].Int();
    } else if (!locator.empty()) {
        row.Identity.Locator = rows[0][2];
    }
    std::string number;
    std::string text;
    if (!form.Bytes(row.Identity.Number, number) || !form.Bytes(row.Identity.Text, text)) {
        Log("\n database error: the database did not give the row's values as asked");
        return false;
    }
    row.Number = TrimmedOfBlanks(form.SingleByteText(number)).substr(0, kMaxNumberBytes);
    row.Text = form.SingleByteText(text).substr(0, kMaxTextBytes);
    mobile = row.Number;
    message = row.Text;
    m_Pending = std::move(row);
    m_bPendingIsCopy = false;
    return true;
}

bool CDatabaseMessagePoller::FetchHeldMessage(std::string& mobile, std::string& message) {
    if (m_Copies.empty()) {
        return false;
    }
    mobile = m_Copies.front().first;
    message = m_Copies.front().second;
    m_bPendingIsCopy = true;
    return true;
}

std::string CDatabaseMessagePoller::RefusedSenderReason(const std::string& number) const {
    std::string reason = CMessagePoller::RefusedSenderReason(number);
    if (!reason.empty()) {
        return reason;
    }
    // Blanks, dashes, dots and brackets are how people write numbers; a control byte would break the
    // lines of whatever reads the request.
    if (std::any_of(number.begin(), number.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; })) {
        return "holds a control byte";
    }
    return "";
}

void CDatabaseMessagePoller::ConfirmMessage(bool stored) {
    if (m_bPendingIsCopy) {
        m_bPendingIsCopy = false;
        if (stored && !m_Copies.empty()) {
            m_Copies.pop_front();
        }
        return;
    }
    if (!stored || !m_Pending) {
        m_Pending.reset();  // the row stays unread and comes again
        return;
    }
    UnmarkedRow row = std::move(*m_Pending);
    m_Pending.reset();
    DbConnection connection;
    // The message is already stored: the mark is given a moment after a stop, and if the database
    // holds it longer the row is taken again after the next start (twice rather than never).
    const auto started = std::chrono::steady_clock::now();
    DatabaseRowForm form;
    std::string error;
    if (!Open(connection,
              [started] {
                  return !g_bPolling.load() && std::chrono::steady_clock::now() - started > kConfirmGrace;
              }) ||
        !form.Read(connection, error)) {
        Log("\n The stored message's row could not be marked read" +
            (error.empty() ? "" : " (" + error + ")") + "; it is marked before the next fetch");
        m_Unmarked.push_back(std::move(row));
        return;
    }
    long long changed = 0;
    switch (Mark(connection, form, row.Identity, changed)) {
        case MarkResult::kMarked:
            AddCopies(changed, row.Number, row.Text);
            return;
        case MarkResult::kFailed:
            Log("\n The stored message's row could not be marked read; it is marked before the next fetch");
            m_Unmarked.push_back(std::move(row));
            return;
        case MarkResult::kNoneMatched:
            if (StillUnread(connection, form, row.Identity)) {
                Log("\n The database does not mark the stored message's row read; the row is passed over "
                    "from now on");
                row.Refused = true;
                m_Unmarked.push_back(std::move(row));
            } else {
                Log("\n The stored message's row was no longer unread when it was marked");
            }
            return;
    }
}

CDatabaseMessagePoller::MarkResult CDatabaseMessagePoller::Mark(DbConnection& connection,
                                                                const DatabaseRowForm& form, const Row& row,
                                                                long long& changed) {
    changed = 0;
    std::vector<DbValue> parameters;
    std::string sql = "UPDATE " + m_strTable + " SET " + m_strStatusColumn + " = 1 WHERE " +
                      m_strStatusColumn + " = 0 AND " + Identifies(form, row, parameters);
    DbStatement statement(connection);
    if (!statement.Execute(sql, parameters)) {
        Log("\n database error " + statement.ErrorText());
        return MarkResult::kFailed;
    }
    changed = statement.RowCount();
    if (changed == 0) {
        return MarkResult::kNoneMatched;
    }
    changed = std::max(changed, 1LL);  // a driver that does not count: the row handed out
    return MarkResult::kMarked;
}

bool CDatabaseMessagePoller::StillUnread(DbConnection& connection, const DatabaseRowForm& form,
                                         const Row& row) {
    // Compared here rather than in the database: a comparison that failed there would fail again.
    const bool located = !row.Key && !row.Locator.IsNull();
    std::string sql = "SELECT " + form.Exact(m_strMobileColumn) + ", " + form.Exact(m_strMessageColumn) +
                      (row.Key ? ", RecordId" : "") + (located ? ", " + form.Locator() : "") + " FROM " +
                      m_strTable + " WHERE " + m_strStatusColumn + " = 0";
    std::vector<DbColumn> columns = {{DbType::kText, 0}, {DbType::kText, 0}};
    if (row.Key) {
        columns.push_back({DbType::kInteger, 0});
    } else if (located) {
        columns.push_back({DbType::kText, 0});
    }
    std::vector<DbRow> rows;
    DbStatement statement(connection);
    if (!statement.Query(sql, {}, columns, rows, kMostRowsLookedThrough)) {
        Log("\n database error " + statement.ErrorText());
        return false;
    }
    return std::any_of(rows.begin(), rows.end(), [&row, located](const DbRow& cells) {
        Row found;
        found.Number = cells[0];
        found.Text = cells[1];
        if (row.Key && !cells[2].IsNull()) {
            found.Key = cells[2].Int();
        } else if (located) {
            found.Locator = cells[2];
        }
        return found == row;
    });
}

bool CDatabaseMessagePoller::MarkUnmarkedRows(DbConnection& connection, const DatabaseRowForm& form) {
    for (auto it = m_Unmarked.begin(); it != m_Unmarked.end();) {
        if (it->Refused) {
            ++it;
            continue;
        }
        long long changed = 0;
        const MarkResult result = Mark(connection, form, it->Identity, changed);
        if (result == MarkResult::kMarked) {
            Log("\n A stored message's row kept aside is marked read now");
            AddCopies(changed, it->Number, it->Text);
            it = m_Unmarked.erase(it);
        } else if (result == MarkResult::kNoneMatched) {
            if (StillUnread(connection, form, it->Identity)) {
                Log("\n The database does not mark a stored message's row read; the row is passed over "
                    "from now on");
                it->Refused = true;
                ++it;
            } else {
                it = m_Unmarked.erase(it);
            }
        } else {
            // The database refuses marks for now: the others are tried at a later fetch, so a long
            // refusal costs one statement a fetch.
            break;
        }
    }
    if (m_Unmarked.size() >= kMaxUnmarkedRows) {
        Log("\n " + std::to_string(m_Unmarked.size()) +
            " stored messages' rows are not marked read; no further row is taken until they are");
        return false;
    }
    return true;
}

std::string CDatabaseMessagePoller::PassOver(const DatabaseRowForm& form,
                                             std::vector<DbValue>& parameters) const {
    std::string condition;
    for (const UnmarkedRow& row : m_Unmarked) {
        if (row.Identity.Key) {
            condition += " AND RecordId <> ?";
            parameters.emplace_back(*row.Identity.Key);
            continue;
        }
        if (!row.Identity.Locator.IsNull()) {
            // By its place alone: a later row holding the same values is a message of its own.
            condition += " AND " + form.LocatorIsNot();
            parameters.push_back(row.Identity.Locator);
            continue;
        }
        // CASE rather than NOT: a comparison with NULL would leave out every row.
        condition += " AND CASE WHEN ";
        condition += Matches(form.Exact(m_strMobileColumn), row.Identity.Number, parameters);
        condition += " AND ";
        condition += Matches(form.Exact(m_strMessageColumn), row.Identity.Text, parameters);
        condition += " THEN 1 ELSE 0 END = 0";
    }
    return condition;
}

void CDatabaseMessagePoller::AddCopies(long long changed, const std::string& number,
                                       const std::string& text) {
    if (changed <= 1) {
        return;
    }
    // The same number and text in several unread rows: every row marked read becomes a request.
    Log("\n " + std::to_string(changed) + " unread rows held the same message; each is handed out");
    for (long long copy = 1; copy < changed; ++copy) {
        m_Copies.emplace_back(number, text);
    }
}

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

// Most rows alike, marked by their values, handed out before their mark; the mark hands out any
// further ones it sets.
constexpr std::int32_t kMostRowsAlikeHeld = 1000;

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
    if (!Open(connection, [this] { return !g_bPolling.load() || StopSignalled(); })) {
        return false;
    }
    // A table that cannot be read or marked is as much the receiver's failure as a database that
    // cannot be opened: without this every fetch would fail, cycle after cycle, without a word. Each
    // statement is run as the fetch and the mark run it, on no row.
    const auto failed = [this](const std::string& what, const std::string& error) {
        const std::string reason = "table " + m_strTable + " " + what + ": " + error;
        Log("\n " + reason);
        SetFailureReason(reason);
        return false;
    };
    DatabaseRowForm form;
    std::string error;
    if (!form.Read(connection, TableToLocate(), error)) {
        return failed("could not be read", error);
    }
    DbStatement statement(connection);
    std::vector<DbColumn> columns;
    std::vector<DbRow> rows;
    if (!statement.Query(SelectUnread(form, columns) + " AND 1 = 0", {}, columns, rows, 1)) {
        return failed("could not be read", statement.ErrorText());
    }
    if (!statement.Execute("UPDATE " + m_strTable + " SET " + m_strStatusColumn + " = 1 WHERE " +
                           m_strStatusColumn + " = 0 AND 1 = 0")) {
        return failed("could not be marked read", statement.ErrorText());
    }
    if (!MarkUnmarkedRows(connection, form)) {
        return failed("has " + std::to_string(m_Unmarked.size()) +
                          " rows whose messages are stored but that could not be marked read, so no "
                          "further row is taken",
                      m_strMarkError.empty() ? "the database leaves them unread" : m_strMarkError);
    }
    return true;
}

std::string CDatabaseMessagePoller::TableToLocate() const {
    return m_nDefault == 1 ? "" : m_strTable;  // the default table's rows are marked by their key
}

std::string CDatabaseMessagePoller::SelectUnread(const DatabaseRowForm& form,
                                                 std::vector<DbColumn>& columns) const {
    // The values are read whole and exactly as stored: the mark compares them so (a cut or converted
    // value would match no row, and the row would come again at every fetch). What is handed out is
    // cut all the same.
    std::string sql = "SELECT " + form.Exact(m_strMobileColumn) + ", " + form.Exact(m_strMessageColumn);
    columns = {{DbType::kText, 0}, {DbType::kText, 0}};
    // The row's place beside its values: rows holding the same values are told apart, and the mark
    // sets exactly the one handed out.
    if (m_nDefault == 1) {
        sql += ", RecordId";
        columns.push_back({DbType::kInteger, 0});
    } else if (!form.Locator().empty()) {
        sql += ", " + form.Locator();
        columns.push_back({DbType::kText, 0});
    }
    return sql + " FROM " + m_strTable + " WHERE " + m_strStatusColumn + " = 0";
}

bool CDatabaseMessagePoller::Located(const DatabaseRowForm& form, const Row& row) {
    return !row.Key && !row.Locator.IsNull() && !form.Locator().empty();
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
    if (Located(form, row)) {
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
    if (!form.Read(connection, TableToLocate(), error)) {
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
    std::vector<DbColumn> columns;
    std::vector<DbValue> parameters;
    std::string sql = SelectUnread(form, columns) + PassOver(form, parameters);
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
    } else if (columns.size() > 2) {
        row.Identity.Locator = rows[0][2];
    }
    if (!keyed && !Located(form, row.Identity) && !CountAlike(connection, form, row)) {
        return false;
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

bool CDatabaseMessagePoller::CountAlike(DbConnection& connection, const DatabaseRowForm& form,
                                        UnmarkedRow& row) {
    std::vector<DbValue> parameters;
    const std::string sql = "SELECT count(*) FROM " + m_strTable + " WHERE " + m_strStatusColumn +
                            " = 0 AND " + Identifies(form, row.Identity, parameters);
    std::vector<DbRow> rows;
    DbStatement statement(connection);
    if (!statement.Query(sql, parameters, {{DbType::kInteger, 0}}, rows, 1)) {
        Log(statement.WasStopped() ? std::string("\n Fetch cancelled by the stop")
                                   : "\n database error " + statement.ErrorText());
        return false;
    }
    const std::int32_t alike = rows.empty() || rows[0][0].IsNull() ? 1 : rows[0][0].Int();
    row.Alike = static_cast<std::size_t>(std::clamp(alike, 1, kMostRowsAlikeHeld));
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
            if (m_Copies.empty() && m_Alike) {
                // Every row alike is stored now: the mark may set them all.
                UnmarkedRow row = std::move(*m_Alike);
                m_Alike.reset();
                MarkStored(std::move(row));
            }
        }
        return;
    }
    if (!stored || !m_Pending) {
        m_Pending.reset();  // the row stays unread and comes again
        return;
    }
    UnmarkedRow row = std::move(*m_Pending);
    m_Pending.reset();
    if (row.Alike > 1) {
        // Rows alike without a place of their own are marked all at once by their values: each is
        // handed out and stored first, so a crash before the mark leaves all of them unread.
        Log("\n " + std::to_string(row.Alike) +
            " unread rows hold the same message; each is handed out before they are marked read");
        for (std::size_t copy = 1; copy < row.Alike; ++copy) {
            m_Copies.emplace_back(row.Number, row.Text);
        }
        m_Alike = std::move(row);
        return;
    }
    MarkStored(std::move(row));
}

void CDatabaseMessagePoller::MarkStored(UnmarkedRow row) {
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
        !form.Read(connection, TableToLocate(), error)) {
        Log("\n The stored message's row could not be marked read" +
            (error.empty() ? "" : " (" + error + ")") + "; it is marked before the next fetch");
        m_Unmarked.push_back(std::move(row));
        return;
    }
    long long changed = 0;
    switch (Settle(connection, form, row, changed)) {
        case Settled::kMarked:
            AddCopies(changed, row);
            return;
        case Settled::kFailed:
            Log("\n The stored message's row could not be marked read; it is marked before the next fetch");
            m_Unmarked.push_back(std::move(row));
            return;
        case Settled::kRefused:
            Log("\n The database does not mark the stored message's row read; the row is passed over "
                "from now on");
            row.Refused = true;
            m_Unmarked.push_back(std::move(row));
            return;
        case Settled::kGone:
            Log("\n The stored message's row was no longer unread when it was marked");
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
        m_strMarkError = statement.ErrorText();
        Log("\n database error " + m_strMarkError);
        return MarkResult::kFailed;
    }
    changed = statement.RowCount();
    if (changed == 0) {
        return MarkResult::kNoneMatched;
    }
    changed = std::max(changed, 1LL);  // a driver that does not count: the row handed out
    return MarkResult::kMarked;
}

CDatabaseMessagePoller::Settled CDatabaseMessagePoller::Settle(DbConnection& connection,
                                                               const DatabaseRowForm& form, UnmarkedRow& row,
                                                               long long& changed) {
    switch (Mark(connection, form, row.Identity, changed)) {
        case MarkResult::kMarked:
            return Settled::kMarked;
        case MarkResult::kFailed:
            return Settled::kFailed;
        case MarkResult::kNoneMatched:
            break;
    }
    if (StillUnread(connection, form, row.Identity)) {
        return Settled::kRefused;
    }
    // Another program changed the row after it was read (PostgreSQL gives a changed row a new place;
    // SQLite may renumber rows): an unread row holding the same values elsewhere is that message.
    DbValue moved;
    if (!Located(form, row.Identity) || !FindMoved(connection, form, row.Identity, moved)) {
        return Settled::kGone;
    }
    if (SameValue(moved, row.Identity.Locator)) {
        return Settled::kRefused;  // still in its place after all: the database ignored the mark
    }
    Log("\n The stored message's row moved since it was read; it is marked read where it is now");
    row.Identity.Locator = moved;
    switch (Mark(connection, form, row.Identity, changed)) {
        case MarkResult::kMarked:
            return Settled::kMarked;
        case MarkResult::kFailed:
            return Settled::kFailed;
        case MarkResult::kNoneMatched:
            break;
    }
    return StillUnread(connection, form, row.Identity) ? Settled::kRefused : Settled::kGone;
}

bool CDatabaseMessagePoller::StillUnread(DbConnection& connection, const DatabaseRowForm& form,
                                         const Row& row) {
    // Compared here rather than in the database: a comparison that failed there would fail again.
    const bool located = Located(form, row);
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

bool CDatabaseMessagePoller::FindMoved(DbConnection& connection, const DatabaseRowForm& form, const Row& row,
                                       DbValue& place) {
    // Not a row kept aside or passed over: each of those is a message of its own.
    std::vector<DbValue> parameters;
    std::string sql = "SELECT " + form.Locator() + " FROM " + m_strTable + " WHERE " + m_strStatusColumn +
                      " = 0 AND " + Matches(form.Exact(m_strMobileColumn), row.Number, parameters) + " AND ";
    sql += Matches(form.Exact(m_strMessageColumn), row.Text, parameters);
    sql += PassOver(form, parameters);
    std::vector<DbRow> rows;
    DbStatement statement(connection);
    if (!statement.Query(sql, parameters, {{DbType::kText, 0}}, rows, 1)) {
        Log("\n database error " + statement.ErrorText());
        return false;
    }
    if (rows.empty() || rows[0][0].IsNull()) {
        return false;
    }
    place = rows[0][0];
    return true;
}

bool CDatabaseMessagePoller::MarkUnmarkedRows(DbConnection& connection, const DatabaseRowForm& form) {
    for (auto it = m_Unmarked.begin(); it != m_Unmarked.end();) {
        if (it->Refused) {
            ++it;
            continue;
        }
        long long changed = 0;
        const Settled result = Settle(connection, form, *it, changed);
        if (result == Settled::kMarked) {
            Log("\n A stored message's row kept aside is marked read now");
            AddCopies(changed, *it);
            it = m_Unmarked.erase(it);
        } else if (result == Settled::kRefused) {
            Log("\n The database does not mark a stored message's row read; the row is passed over "
                "from now on");
            it->Refused = true;
            ++it;
        } else if (result == Settled::kGone) {
            it = m_Unmarked.erase(it);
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
        // By its place and its values together: a later row holding the same values elsewhere is a
        // message of its own, and so is a new row in its place once it is gone (SQLite gives a new
        // row the largest rowid again, PostgreSQL reuses places a vacuum freed). CASE rather than NOT:
        // a comparison with NULL would leave out every row.
        condition += " AND CASE WHEN ";
        if (Located(form, row.Identity)) {
            condition += form.LocatorIs() + " AND ";
            parameters.push_back(row.Identity.Locator);
        }
        condition += Matches(form.Exact(m_strMobileColumn), row.Identity.Number, parameters);
        condition += " AND ";
        condition += Matches(form.Exact(m_strMessageColumn), row.Identity.Text, parameters);
        condition += " THEN 1 ELSE 0 END = 0";
    }
    return condition;
}

void CDatabaseMessagePoller::AddCopies(long long changed, const UnmarkedRow& row) {
    const long long handed_out = static_cast<long long>(row.Alike);
    if (changed <= handed_out) {
        return;
    }
    // More unread rows held the same values than were handed out: every row marked read becomes a
    // request.
    Log("\n " + std::to_string(changed - handed_out) +
        " more unread rows held the same message; each is handed out");
    for (long long copy = handed_out; copy < changed; ++copy) {
        m_Copies.emplace_back(row.Number, row.Text);
    }
}

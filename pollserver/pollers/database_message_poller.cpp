/*
 * Takes incoming messages from unread rows of a database table and marks each row read only after
 * the poll thread confirms its message stored. FetchMessage first hands out queued copies, then
 * settles rows kept aside from earlier failed marks, then selects one unread row, leaving out rows
 * still unmarked or refused by the database. When rows alike can be told apart only by their
 * values, ConfirmMessage queues copies so that every such row is stored before the one mark that
 * covers them all. Settings are read from the registry once, in the constructor. Connect, each
 * fetch and each mark open their own connection, each with a stop check tied to the polling flag.
 */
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
#include "pollserver/pollers/database_row_mark.h"
#include "pollserver/polling_flag.h"

namespace {

namespace L = RegistryLayout;

// How long marking a stored message's row read may still wait once the server is stopping: long
// enough for an update that is merely slow, short enough for the stop.
constexpr std::chrono::seconds kConfirmGrace{1};

// Most rows alike, recognised by their values, handed out before their one mark; a mark that finds
// more hands those out next.
constexpr std::size_t kMostRowsAlikeHeld = 1000;

// Only spaces are cut, at both ends: "  4412 " gives "4412"; empty or all-blank text gives "".
std::string TrimmedOfBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

CDatabaseMessagePoller::CDatabaseMessagePoller(CDebugLog* log) : m_pLog(log) {
    Log("\n Opening Registry Key for Receivers");
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    // When a key cannot be opened the constructor returns before reading any setting.
    if (!key.OpenKey(L::kRoot) || !key.OpenSubKey(std::string(L::Receivers::kKey) + "\\DATABASE")) {
        return;
    }
    Log("\n Opened DATABASEMESSAGEFEEDER Key to read");
    m_Database = ReadConfiguredDatabase(key);
    m_strMessageColumn = key.QueryStringValue(L::Channel::kDbMessage);
    m_strMobileColumn = key.QueryStringValue(L::Channel::kDbMobile);
    m_strDateColumn = key.QueryStringValue(L::Receivers::kDbDate);
    m_strStatusColumn = key.QueryStringValue(L::Channel::kDbStatus);
    // A value of 1 selects the fixed data source in Open, which then replaces the table and column
    // names read here.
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
        // These assignments overwrite the members, so after the first Open with m_nDefault 1 the
        // registry's names are no longer held.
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
    // Connect's stop check also counts StopSignalled; the fetch's counts only the polling flag.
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
    const ReceivingTable table = Table();
    DatabaseRowForm form;
    std::string error;
    if (!form.Read(connection, table.ByRecordId ? "" : table.Table, error)) {
        return failed("could not be read", error);
    }
    DatabaseRowMarker marker(connection, form, table);
    {
        DbStatement statement(connection);
        std::vector<DbColumn> columns;
        std::vector<DbRow> rows;
        if (!statement.Query(marker.SelectUnread(columns) + " AND 1 = 0", {}, columns, rows, 1)) {
            return failed("could not be read", statement.ErrorText());
        }
        if (!statement.Execute("UPDATE " + m_strTable + " SET " + m_strStatusColumn + " = 1 WHERE " +
                               m_strStatusColumn + " = 0 AND 1 = 0")) {
            return failed("could not be marked read", statement.ErrorText());
        }
    }
    // Rows kept aside after an earlier failed mark on this object are settled here too, so a
    // receiver that cannot settle them fails to connect.
    if (!MarkUnmarkedRows(marker)) {
        // Of the three refusals of MarkUnmarkedRows, this reports the database being out of reach
        // for marks first, then the passed-over cap, and otherwise the unmarked-row cap.
        if (m_bMarkMayPass && !m_Unmarked.empty()) {
            return failed("could not be marked read", m_strMarkError);
        }
        if (m_PassedOver.size() >= kMaxPassedOverRows) {
            return failed("has " + std::to_string(m_PassedOver.size()) +
                              " rows whose messages are stored but that the database will not mark read, "
                              "so no further row is taken",
                          "the database leaves them unread");
        }
        return failed("has " + std::to_string(m_Unmarked.size()) +
                          " rows whose messages are stored but that could not be marked read, so no "
                          "further row is taken",
                      m_strMarkError);
    }
    return true;
}

ReceivingTable CDatabaseMessagePoller::Table() const {
    ReceivingTable table;
    table.Table = m_strTable;
    table.Mobile = m_strMobileColumn;
    table.Message = m_strMessageColumn;
    table.Status = m_strStatusColumn;
    // Rows are told apart by RecordId only for the fixed data source.
    table.ByRecordId = m_nDefault == 1;
    return table;
}

std::string CDatabaseMessagePoller::DescribeEndpoint() const {
    // Gives "server S, database D" when both are set, "database D" with only a database, and
    // "driver X" with neither.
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

bool CDatabaseMessagePoller::FetchMessage(std::string& mobile, std::string& message,
                                          std::string& /*reserved*/, int /*reserved_number*/) {
    Log("\n Fetching message");
    // A row fetched before and never confirmed is dropped here; it is still unread and can be
    // selected again.
    m_Pending.reset();
    // Queued copies of rows alike go out before the database is opened at all.
    if (FetchHeldMessage(mobile, message)) {
        return true;
    }
    DbConnection connection;
    if (!Open(connection, [] { return !g_bPolling.load(); })) {
        return false;
    }
    const ReceivingTable table = Table();
    DatabaseRowForm form;
    std::string error;
    if (!form.Read(connection, table.ByRecordId ? "" : table.Table, error)) {
        Log("\n database error " + error);
        return false;
    }
    DatabaseRowMarker marker(connection, form, table);
    // Rows stored but not marked are settled before any new row is taken; a false result means no
    // row is taken this time.
    if (!MarkUnmarkedRows(marker)) {
        return false;
    }
    if (FetchHeldMessage(mobile, message)) {
        return true;  // rows alike that a mark found beyond those stored
    }
    std::vector<DbColumn> columns;
    std::vector<DbValue> parameters;
    // Rows kept aside and rows passed over are left out, so a message already stored is not handed
    // out again.
    std::string sql = marker.SelectUnread(columns) + PassOver(marker, parameters);
    if (table.ByRecordId) {
        // Only the fixed data source's rows come in a set order, lowest RecordId first; a
        // configured table's rows come in whatever order the database gives.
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
    HeldRow row;
    // The identity is what a later mark uses to find this row.
    if (!marker.ReadRow(rows[0], row.Identity)) {
        Log("\n database error: an unread row without what tells it from the others (" +
            std::string(table.ByRecordId ? "RecordId" : "its key or place") + ")");
        return false;
    }
    if (row.Identity.ByValues()) {
        long long alike = 0;
        if (!marker.CountUnread(row.Identity, alike)) {
            Log("\n database error " + marker.Error());
            return false;
        }
        // The count of unread rows with the same values is clamped: 0 becomes 1 and 5000 becomes
        // 1000. Any rows beyond the clamp are found by a later mark as kMoreAlike.
        row.Alike = static_cast<std::size_t>(std::clamp<long long>(alike, 1, kMostRowsAlikeHeld));
    }
    std::string number;
    std::string text;
    if (!form.Bytes(row.Identity.Number, number) || !form.Bytes(row.Identity.Text, text)) {
        Log("\n database error: the database did not give the row's values as asked");
        return false;
    }
    // Blanks are trimmed before the cut, so "  4412345 " keeps all seven digits.
    row.Number = TrimmedOfBlanks(form.SingleByteText(number)).substr(0, kMaxNumberBytes);
    row.Text = form.SingleByteText(text).substr(0, kMaxTextBytes);
    mobile = row.Number;
    message = row.Text;
    // m_Pending is what ConfirmMessage marks; the false flag tells it this is a fresh row, not a
    // queued copy.
    m_Pending = std::move(row);
    m_bPendingIsCopy = false;
    return true;
}

bool CDatabaseMessagePoller::FetchHeldMessage(std::string& mobile, std::string& message) {
    if (m_Copies.empty()) {
        return false;
    }
    // The copy is not taken off the queue here; only a stored confirmation pops it, so one not
    // stored is offered again.
    mobile = m_Copies.front().Number;
    message = m_Copies.front().Text;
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
        // The cast keeps bytes 0x80 and above from counting as control bytes where char is signed.
        return "holds a control byte";
    }
    return "";
}

void CDatabaseMessagePoller::ConfirmMessage(bool stored) {
    if (m_bPendingIsCopy) {
        m_bPendingIsCopy = false;
        // A copy not stored stays at the front of the queue and is offered at the next fetch.
        if (stored && !m_Copies.empty()) {
            std::optional<HeldRow> mark = std::move(m_Copies.front().MarkAfter);
            m_Copies.pop_front();
            // Only the last copy of a group carries a row to mark.
            if (mark) {
                MarkStored(std::move(*mark));  // every row alike is stored now
            }
        }
        return;
    }
    // Also taken when nothing is pending, such as a confirmation after a fetch that returned
    // false.
    if (!stored || !m_Pending) {
        m_Pending.reset();  // the row stays unread and comes again
        return;
    }
    HeldRow row = std::move(*m_Pending);
    m_Pending.reset();
    if (row.Alike > 1) {
        // Rows alike recognised by their values alone are marked all at once: each is handed out and
        // stored first, so a crash before the mark leaves all of them unread.
        Log("\n " + std::to_string(row.Alike) +
            " unread rows hold the same message; each is handed out before they are marked read");
        // With Alike 3, this row's message is stored now and two copies are queued, the second
        // carrying the row. The one mark with Alike 3 runs after that copy is stored.
        HandOutAlike(row, row.Alike - 1);
        return;
    }
    MarkStored(std::move(row));
}

// A count of 0 queues nothing and attaches no mark.
void CDatabaseMessagePoller::HandOutAlike(const HeldRow& row, std::size_t count) {
    for (std::size_t copy = 0; copy < count; ++copy) {
        m_Copies.push_back({row.Number, row.Text, std::nullopt});
    }
    if (count > 0) {
        // The row, with its Alike count, goes with the last copy, so it is marked only after all
        // copies are stored.
        m_Copies.back().MarkAfter = row;
    }
}

void CDatabaseMessagePoller::MarkStored(HeldRow row) {
    DbConnection connection;
    // The message is already stored: the mark is given a moment after a stop, and if the database
    // holds it longer the row is taken again after the next start (twice rather than never).
    const auto started = std::chrono::steady_clock::now();
    DatabaseRowForm form;
    std::string error;
    if (!Open(connection,
              [started] {
                  // Stops only when polling is off and more than kConfirmGrace has passed since
                  // the mark began.
                  return !g_bPolling.load() && std::chrono::steady_clock::now() - started > kConfirmGrace;
              }) ||
        !form.Read(connection, Table().ByRecordId ? "" : m_strTable, error)) {
        // When Open failed, form.Read was not run and error is empty, so the connection's error is
        // kept instead.
        m_strMarkError = error.empty() ? connection.LastError() : error;
        m_bMarkMayPass = true;  // the database could not be opened or asked: no row is taken meanwhile
        Log("\n The stored message's row could not be marked read" +
            (m_strMarkError.empty() ? "" : " (" + m_strMarkError + ")") +
            "; it is marked before the next fetch");
        // Kept aside for the next fetch, which settles it first and meanwhile leaves it out of the
        // select.
        m_Unmarked.push_back(std::move(row));
        return;
    }
    const ReceivingTable table = Table();
    DatabaseRowMarker marker(connection, form, table);
    if (!Settle(marker, row)) {
        Log("\n The stored message's row could not be marked read; it is marked before the next fetch");
        m_Unmarked.push_back(std::move(row));
    }
}

// Returns true when the row needs nothing more from m_Unmarked: it was marked, was gone, was
// refused for good, or was left to queued copies. Returns false only for kFailed.
bool CDatabaseMessagePoller::Settle(DatabaseRowMarker& marker, HeldRow& row) {
    std::size_t more = 0;
    long long left_unread = 0;
    switch (marker.Mark(row.Identity, row.Alike, more, left_unread)) {
        case MarkOutcome::kMarked:
            if (m_bMarkMayPass) {
                Log("\n Stored messages' rows are marked read again");
                // A successful mark ends the state in which fetches take no row.
                m_bMarkMayPass = false;
            }
            return true;
        case MarkOutcome::kGone:
            Log("\n The stored message's row was no longer unread when it was marked");
            return true;
        case MarkOutcome::kRefused:
            Log("\n The database does not mark the stored message's row read" +
                (row.Identity.ByValues() ? " (" + std::to_string(left_unread) + " rows alike left unread)"
                                         : "") +
                "; it is passed over from now on");
            // The identity is kept in m_PassedOver and left out of every later select.
            m_PassedOver.push_back(row.Identity);
            return true;
        case MarkOutcome::kMoreAlike: {
            // Rows alike that were not stored yet: the mark waits until they are.
            const std::size_t count = std::min(more, kMostRowsAlikeHeld);
            Log("\n " + std::to_string(more) +
                " more unread rows hold the same message; each is handed out before they are marked read");
            // Alike grows by the copies queued, so the final mark covers all the rows: Alike 3
            // with 2 more becomes 5, and two copies are queued.
            row.Alike += count;
            HandOutAlike(row, count);
            return true;
        }
        case MarkOutcome::kFailed:
            break;
    }
    m_strMarkError = marker.Error();
    // MayPass from the marker decides whether MarkUnmarkedRows stops fetching while this row stays
    // unmarked.
    m_bMarkMayPass = marker.MayPass();
    Log("\n database error " + m_strMarkError);
    return false;
}

bool CDatabaseMessagePoller::MarkUnmarkedRows(DatabaseRowMarker& marker) {
    // Rows are settled in order; erase returns the next iterator, so the loop stays valid.
    for (auto it = m_Unmarked.begin(); it != m_Unmarked.end();) {
        if (!Settle(marker, *it)) {
            // The database refuses marks for now: the others are tried at a later fetch, so a long
            // refusal costs one statement a fetch.
            break;
        }
        Log("\n A stored message's row kept aside is settled now");
        it = m_Unmarked.erase(it);
    }
    // While marks cannot reach the database, any row kept aside stops the fetch. Otherwise
    // kept-aside rows are passed over until kMaxUnmarkedRows of them pile up.
    if (!m_Unmarked.empty() && m_bMarkMayPass) {
        Log("\n " + std::to_string(m_Unmarked.size()) +
            " stored messages' rows could not be marked read; no further row is taken until they are");
        return false;
    }
    if (m_Unmarked.size() >= kMaxUnmarkedRows) {
        Log("\n " + std::to_string(m_Unmarked.size()) +
            " stored messages' rows are not marked read; no further row is taken until they are");
        return false;
    }
    if (m_PassedOver.size() >= kMaxPassedOverRows) {
        Log("\n " + std::to_string(m_PassedOver.size()) +
            " stored messages' rows the database will not mark read are passed over; no further row is "
            "taken");
        return false;
    }
    return true;
}

std::string CDatabaseMessagePoller::PassOver(const DatabaseRowMarker& marker,
                                             std::vector<DbValue>& parameters) const {
    std::string condition;
    // Parameters are appended as each condition is written, so they stay in the same order as the
    // conditions.
    const auto leave_out = [&](const DatabaseRow& row) {
        // CASE rather than NOT: a comparison with NULL would leave out every row.
        const std::string identifies = marker.Identifies(row, parameters);
        // A row the marker cannot describe adds no condition, so it is not left out of the select.
        if (!identifies.empty()) {
            condition += " AND CASE WHEN " + identifies + " THEN 1 ELSE 0 END = 0";
        }
    };
    for (const HeldRow& row : m_Unmarked) {
        leave_out(row.Identity);
    }
    for (const DatabaseRow& row : m_PassedOver) {
        leave_out(row);
    }
    return condition;
}

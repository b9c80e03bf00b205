// database_message_poller.h: the receiver that takes incoming messages from a table another
// application fills (protocol "DATABASE"): each fetch reads the first row whose status column is 0;
// once the poll thread has stored it, the row is marked read (status 1). Either the default table
// tblReqSMS in the data source "Vantrell" (DbDefault 1), or a table and columns named in the
// settings, in the data source that the configured driver, server and database reach. The connection
// is opened for each fetch and each confirmation and closed again.
//
// Marking: a row is marked read only once its request is stored, so a crash at any moment leaves it
// unread and it comes again (twice rather than never). Exactly the row handed out is marked: the
// default table's by its key (RecordId), a configured table's by its place in the table where the
// table keeps one (database_row_form.h) together with its number and text exactly as stored, never
// the converted copy handed out. Rows with the same values are each a message of their own, handed
// out one by one. A row another program changed since it was read may have moved (PostgreSQL gives a
// changed row a new place): the mark then sets an unread row holding the same values instead, as it
// is the same message. Where there is nothing to tell rows apart (a view, a SQLite table WITHOUT
// ROWID, another engine) a row can only be marked by its values, which marks every unread row holding
// them at once: those rows are counted when the first is read, each is handed out and stored, and
// only then are they marked.
//
// A row is handed out once however its mark goes: a stored row whose mark fails is kept aside and
// marked again before each fetch, and a row the database will not mark (a trigger that refuses it,
// say) is passed over for the rest of the run, recognised by its place and its values together (a new
// row in its place is a message of its own); the fetch reads past both, and past only them, so the
// rows behind them come, identical ones included. Only when many stored rows wait for their mark does
// the receiver stop taking rows until they are marked.
//
// The sender is handed out as stored, blanks around it trimmed ("+1 555 0100", "555-0100" as they
// stand); the poll thread refuses only a number holding a control byte (a zero byte among them), and
// that row is marked read.
//
// Connect opens the database once a cycle and runs the fetch's and the mark's statements on no row,
// so an unreachable database, and a table that cannot be read or marked (missing, a column misnamed, a
// view the database cannot update), is told as such (what was tried, the table, the driver's words);
// so is a receiver that takes no row because many stored rows wait for their mark. A fetch, and the
// mark of a stored row, end within a second or two of the server's stop (g_bPolling cleared) however
// long the database holds them.
//
// Table and column names from the settings go into the statement's wording, so only plain
// identifiers (letters, digits, "_", ".") are accepted; otherwise the fetch fails with a log line.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/db/configured_database.h"
#include "common/db/db_statement.h"
#include "common/db/db_value.h"
#include "pollserver/pollers/message_poller.h"

class CDebugLog;
class DatabaseRowForm;
class DbConnection;

// Owned by the poll thread like every receiver.
class CDatabaseMessagePoller final : public CMessagePoller {
public:
    explicit CDatabaseMessagePoller(CDebugLog* log);

    // Opens the database, checks that the table can be read and marked, marks the stored rows kept
    // aside, and closes it again: false, with the table and the driver's words as the failure reason,
    // when one of these fails or the receiver must take no row.
    bool Connect() override;
    void Disconnect() override {}
    bool Login() override { return true; }
    bool Logout() override { return true; }
    bool DecodeGSM7(std::string_view /*codes*/, std::string& /*text*/) override { return true; }
    bool FetchDeliveryStatus(PollerDeliveryStatus& /*status*/) override { return false; }
    // The first unread row (after any further copies of a message already marked read); the number
    // trimmed of blanks. False when there is none or the database cannot be used.
    bool FetchMessage(std::string& mobile, std::string& message, std::string& reserved,
                      int reserved_number) override;
    // Stored: marks the row read. Not stored: the row stays unread and is fetched again.
    void ConfirmMessage(bool stored) override;
    // Copies of a message whose rows are already marked read.
    bool FetchHeldMessage(std::string& mobile, std::string& message) override;
    // A control byte (a zero byte among them).
    std::string RefusedSenderReason(const std::string& number) const override;
    // The data source, or the configured server and database.
    std::string DescribeEndpoint() const override;

    // Longest text and number handed out from a row; longer values are cut (a row is still marked by
    // its whole values).
    static constexpr std::size_t kMaxTextBytes = 4096;
    static constexpr std::size_t kMaxNumberBytes = 256;
    // Most stored rows kept aside while their mark fails; beyond, no row is taken until they are marked.
    static constexpr std::size_t kMaxUnmarkedRows = 100;

private:
    // What identifies a row in the mark.
    struct Row {
        std::optional<std::int32_t> Key;  // RecordId of the default table
        DbValue Locator;                  // a configured table's row locator; NULL without one
        DbValue Number;                   // the exact form of the number as read (untrimmed)
        DbValue Text;
        bool operator==(const Row& other) const;
    };
    // A stored row not marked read yet.
    struct UnmarkedRow {
        Row Identity;
        std::string Number;  // as handed out, for the copies the mark may find
        std::string Text;
        // Marked by its values only: the unread rows holding them when it was read, each handed out
        // before the mark. Otherwise 1.
        std::size_t Alike = 1;
        bool Refused = false;  // the database will not mark it: passed over, not tried again
    };
    enum class MarkResult { kMarked, kNoneMatched, kFailed };
    // What became of a stored row's mark: set, failing (tried again), refused by the database
    // (passed over), or its row no longer unread.
    enum class Settled { kMarked, kFailed, kRefused, kGone };

    // Connects and checks the names; false (logged, and the failure reason set) when the database
    // cannot be used. `stopped` cancels the connection's statements (DbConnection::SetStopCheck).
    bool Open(DbConnection& connection, std::function<bool()> stopped);
    // The table whose row places the form looks up: "" for the default table, marked by its key.
    std::string TableToLocate() const;
    // The query of the unread rows (values, then the key or place), without a row limit; `columns`
    // how to read them.
    std::string SelectUnread(const DatabaseRowForm& form, std::vector<DbColumn>& columns) const;
    // True when `row` is marked by its place in the table.
    static bool Located(const DatabaseRowForm& form, const Row& row);
    // The condition matching exactly `row`'s stored values and place, with its parameters.
    std::string Identifies(const DatabaseRowForm& form, const Row& row,
                           std::vector<DbValue>& parameters) const;
    // Counts the unread rows holding `row`'s values into its Alike; false when the query fails.
    bool CountAlike(DbConnection& connection, const DatabaseRowForm& form, UnmarkedRow& row);
    // Marks a stored row read, or keeps it aside when that cannot be done now.
    void MarkStored(UnmarkedRow row);
    // Sets the status of the unread rows matching `row`; `changed` the number of rows marked.
    MarkResult Mark(DbConnection& connection, const DatabaseRowForm& form, const Row& row,
                    long long& changed);
    // Marks `row`, at the place it moved to when another program changed it (its locator updated).
    Settled Settle(DbConnection& connection, const DatabaseRowForm& form, UnmarkedRow& row,
                   long long& changed);
    // After a mark that matched nothing: true when `row` is still among the unread rows.
    bool StillUnread(DbConnection& connection, const DatabaseRowForm& form, const Row& row);
    // The place of an unread row holding `row`'s values, not one kept aside; false when none.
    bool FindMoved(DbConnection& connection, const DatabaseRowForm& form, const Row& row, DbValue& place);
    // Marks the rows kept aside; false when the fetch must not go on.
    bool MarkUnmarkedRows(DbConnection& connection, const DatabaseRowForm& form);
    // The text of a query's condition leaving out the rows kept aside, with its parameters.
    std::string PassOver(const DatabaseRowForm& form, std::vector<DbValue>& parameters) const;
    // Copies for the rows beyond those handed out that the mark of `row` set.
    void AddCopies(long long changed, const UnmarkedRow& row);
    void Log(const std::string& text) const;

    CDebugLog* m_pLog;              // borrowed; may be null
    ConfiguredDatabase m_Database;  // the password in clear; never logged
    std::string m_strMessageColumn;
    std::string m_strMobileColumn;
    std::string m_strDateColumn;
    std::string m_strStatusColumn;
    std::uint32_t m_nDefault = 0;
    std::string m_strTable;

    std::optional<UnmarkedRow> m_Pending;  // handed out, not yet confirmed
    bool m_bPendingIsCopy = false;
    // Further rows of a message: already marked, or rows alike (m_Alike) marked once all are stored.
    std::deque<std::pair<std::string, std::string>> m_Copies;
    std::optional<UnmarkedRow> m_Alike;   // stored; marked once its copies are stored too
    std::vector<UnmarkedRow> m_Unmarked;  // stored rows not marked read
    std::string m_strMarkError;           // the driver's words on the last mark that failed
};

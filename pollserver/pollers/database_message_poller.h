// database_message_poller.h: the receiver that takes incoming messages from a table another
// application fills (protocol "DATABASE"): each fetch reads the first row whose status column is 0;
// once the poll thread has stored it, the row is marked read (status 1). Either the default table
// tblReqSMS in the data source "Vantrell" (DbDefault 1), or a table and columns named in the
// settings, in the data source that the configured driver, server and database reach. The connection
// is opened for each fetch and each confirmation and closed again.
//
// Marking: a row is marked read only once its request is stored, so a crash at any moment leaves it
// unread and it comes again (twice rather than never). Exactly the row handed out is marked, as
// database_row_mark.h recognises it: by RecordId in the default table, by its primary key in a
// configured table that has one (each row once, whatever else another program changes in it), else
// by its place and its values as stored, else (a view without a key) by its values alone. A row whose
// own identity no longer matches an unread row is gone; no other row is marked in its stead. Rows
// alike recognised by their values alone are counted when the first is read, each handed out and
// stored, and only then marked together, by a mark that sets no more rows than were stored: rows
// alike found beyond those are handed out first.
//
// A row is handed out once however its mark goes. A row the database will not mark (a trigger that
// ignores it, say) is passed over for the rest of the run, recognised as above (a new row in its
// place is a message of its own), and holds back no row behind it. A mark that fails for a reason
// that may pass (a read-only or locked database, a lost connection) stops the fetch at once: no new
// row is taken until the rows held are marked, and Connect fails with the table and the driver's
// words meanwhile. A mark that fails otherwise (a trigger raising an error) is kept aside and made
// again before each fetch; only when many of those wait does the receiver stop taking rows.
//
// The sender is handed out as stored, blanks around it trimmed ("+1 555 0100", "555-0100" as they
// stand); the poll thread refuses only a number holding a control byte (a zero byte among them), and
// that row is marked read.
//
// Connect opens the database once a cycle and runs the fetch's and the mark's statements on no row,
// so an unreachable database, and a table that cannot be read or marked (missing, a column misnamed, a
// view the database cannot update), is told as such (what was tried, the table, the driver's words);
// so is a receiver that takes no row because a stored row's mark fails. A fetch, and the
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
#include "pollserver/pollers/database_row_mark.h"
#include "pollserver/pollers/message_poller.h"

class CDebugLog;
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
    // The first unread row not kept aside or passed over (after any further rows alike held); the
    // number trimmed of blanks. False when there is none or the database cannot be used.
    bool FetchMessage(std::string& mobile, std::string& message, std::string& reserved,
                      int reserved_number) override;
    // Stored: marks the row read. Not stored: the row stays unread and is fetched again.
    void ConfirmMessage(bool stored) override;
    // Further rows alike recognised by their values, handed out before their one mark.
    bool FetchHeldMessage(std::string& mobile, std::string& message) override;
    // A control byte (a zero byte among them).
    std::string RefusedSenderReason(const std::string& number) const override;
    // The data source, or the configured server and database.
    std::string DescribeEndpoint() const override;

    // Longest text and number handed out from a row; longer values are cut (a row is still recognised
    // by its whole values).
    static constexpr std::size_t kMaxTextBytes = 4096;
    static constexpr std::size_t kMaxNumberBytes = 256;
    // Most stored rows kept aside while their mark fails for a reason that does not pass on its own;
    // beyond, no row is taken until they are marked.
    static constexpr std::size_t kMaxUnmarkedRows = 100;
    // Most rows the database will not mark passed over in one run; beyond, no row is taken.
    static constexpr std::size_t kMaxPassedOverRows = 1000;

private:
    // A row handed out, or stored and not marked read yet.
    struct HeldRow {
        DatabaseRow Identity;
        std::string Number;  // as handed out
        std::string Text;
        // Recognised by its values only: the rows alike handed out before their one mark. Otherwise 1.
        std::size_t Alike = 1;
    };
    // A further row alike handed out from memory; the last of a batch marks them all once stored.
    struct Copy {
        std::string Number;
        std::string Text;
        std::optional<HeldRow> MarkAfter;
    };

    // Connects and checks the names; false (logged, and the failure reason set) when the database
    // cannot be used. `stopped` cancels the connection's statements (DbConnection::SetStopCheck).
    bool Open(DbConnection& connection, std::function<bool()> stopped);
    ReceivingTable Table() const;
    // Marks a stored row read, or keeps it aside when that cannot be done now.
    void MarkStored(HeldRow row);
    // Marks `row`; false (the driver's words kept) when the mark failed and must be made again.
    bool Settle(DatabaseRowMarker& marker, HeldRow& row);
    // Hands out `count` further copies of `row`, whose Alike counts them already; its mark follows
    // the last.
    void HandOutAlike(const HeldRow& row, std::size_t count);
    // Marks the rows kept aside; false when no row may be taken now.
    bool MarkUnmarkedRows(DatabaseRowMarker& marker);
    // The text of a query's condition leaving out the rows kept aside and passed over, with its
    // parameters.
    std::string PassOver(const DatabaseRowMarker& marker, std::vector<DbValue>& parameters) const;
    void Log(const std::string& text) const;

    CDebugLog* m_pLog;              // borrowed; may be null
    ConfiguredDatabase m_Database;  // the password in clear; never logged
    std::string m_strMessageColumn;
    std::string m_strMobileColumn;
    std::string m_strDateColumn;
    std::string m_strStatusColumn;
    std::uint32_t m_nDefault = 0;
    std::string m_strTable;

    std::optional<HeldRow> m_Pending;  // handed out, not yet confirmed
    bool m_bPendingIsCopy = false;
    std::deque<Copy> m_Copies;              // further rows alike, handed out before their mark
    std::vector<HeldRow> m_Unmarked;        // stored rows whose mark failed
    std::vector<DatabaseRow> m_PassedOver;  // stored rows the database will not mark
    std::string m_strMarkError;             // the driver's words on the last mark that failed
    bool m_bMarkMayPass = false;            // that failure may pass on its own: no row is taken meanwhile
};

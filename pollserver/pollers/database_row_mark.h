// database_row_mark.h: how the database receiver recognises one row of the receiving table, reads
// the unread rows, and marks a row read.
//
// A row is recognised by the first of these that the table has:
//   - the default table's RecordId;
//   - the table's primary key, read exactly (database_row_form.h): neither an update of its other
//     columns by another program nor a row with the same values changes it (the mark looks at the
//     row's place first, which needs no scan, and by the key alone when the row moved);
//   - its place (SQLite's rowid, PostgreSQL's ctid) together with its number and text as stored;
//     a row another program changed may have a new place, and is then taken as gone: it stays unread
//     and comes again (twice rather than never); one the database keeps unread as it is marked (a
//     trigger) is known by the place the mark gave it;
//   - its number and text alone (a view without a key): every unread row holding them is one of
//     them. Those rows are counted when the first is read, and each is handed out and stored before
//     one mark sets them all. That mark runs in a transaction that is rolled back when it would set
//     more rows than were stored (rows beyond the count, rows inserted meanwhile), and what it set is
//     counted in the table before and after it, since a view's trigger leaves the driver's count at 0.
// A mark never sets a row in the place of another: a row whose own identity no longer matches an
// unread row is gone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/db/db_statement.h"
#include "common/db/db_value.h"

class DatabaseRowForm;
class DbConnection;

// The receiving table's names, each a checked plain identifier.
struct ReceivingTable {
    std::string Table;
    std::string Mobile;
    std::string Message;
    std::string Status;
    bool ByRecordId = false;  // the default table, whose rows carry RecordId
};

// What recognises one row (see above): the first of RecordId, Key and Place that is set, else the
// values. A row with a key keeps its place too, where its mark looks first.
struct DatabaseRow {
    std::optional<std::int32_t> RecordId;
    std::vector<DbValue> Key;  // the primary key's cells, as the form reads them
    DbValue Place;             // the row's place where the table keeps one, else NULL
    DbValue Number;            // the exact form of the number as read (untrimmed)
    DbValue Text;
    bool ByValues() const { return !RecordId && Key.empty() && Place.IsNull(); }
};

enum class MarkOutcome {
    kMarked,    // the row (or the rows alike) set read
    kFailed,    // the statement failed: Error(), MayPass()
    kRefused,   // the row is still unread after its mark, whatever the driver counted: the database
                // ignores the mark or sets it back (a trigger, say)
    kGone,      // no unread row has the row's identity any more
    kMoreAlike  // rows alike: more are unread than were stored; nothing was marked
};

// Made for one open connection, used by the poll thread for one fetch or mark; borrows the
// connection and the form, which must outlive it.
class DatabaseRowMarker {
public:
    DatabaseRowMarker(DbConnection& connection, const DatabaseRowForm& form, const ReceivingTable& table);

    // The query of the unread rows (values, then what recognises a row), without a row limit and
    // without an order; `columns` how to read them.
    std::string SelectUnread(std::vector<DbColumn>& columns) const;
    // The row read from a line of SelectUnread; false when a cell is not what was asked for.
    bool ReadRow(const DbRow& cells, DatabaseRow& row) const;
    // The condition matching exactly `row`, with its parameters; "" when the table no longer
    // recognises rows the way `row` was read (its key or its places went).
    std::string Identifies(const DatabaseRow& row, std::vector<DbValue>& parameters) const;
    // The unread rows that `row`'s identity matches: 1 or 0, or for a row recognised by its values,
    // all the rows holding them. False when the query fails (Error, MayPass).
    bool CountUnread(const DatabaseRow& row, long long& count);

    // Marks `row` read. A row recognised by its values is marked together with its rows alike, only
    // when no more of them are unread than `stored`; otherwise (kMoreAlike) `more` receives how many
    // more are unread, and nothing is marked. `left_unread` receives how many rows alike the database
    // left unread although they were stored (with kRefused).
    // A row the database left unread (kRefused) is given the place the mark moved it to.
    MarkOutcome Mark(DatabaseRow& row, std::size_t stored, std::size_t& more, long long& left_unread);

    // The driver's words on the last failure, and whether it may pass on its own (a read-only or
    // locked database, a lost connection, a database busy with other work, the stop).
    const std::string& Error() const { return m_strError; }
    bool MayPass() const { return m_bMayPass; }

private:
    // As above; `at_place` adds the place of a row with a key (and gives "" without one).
    std::string Identifies(const DatabaseRow& row, bool at_place, std::vector<DbValue>& parameters) const;
    MarkOutcome MarkOne(DatabaseRow& row);
    MarkOutcome MarkAlike(const DatabaseRow& row, std::size_t stored, std::size_t& more,
                          long long& left_unread);
    // Runs a statement without a result; false (the failure taken) when it fails.
    bool Execute(const std::string& sql, const std::vector<DbValue>& parameters,
                 long long* changed = nullptr);
    void TakeFailure(const DbStatement& statement);

    DbConnection& m_Connection;
    const DatabaseRowForm& m_Form;
    const ReceivingTable& m_Table;
    std::string m_strError;
    bool m_bMayPass = false;
};

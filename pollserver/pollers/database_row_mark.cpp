#include "pollserver/pollers/database_row_mark.h"

#include "common/db/db_connection.h"
#include "pollserver/pollers/database_row_form.h"

namespace {

// "expression = ?" for a value, "expression IS NULL" for a NULL (which equals nothing).
std::string MatchesCell(const std::string& expression, const DbValue& value,
                        std::vector<DbValue>& parameters) {
    if (value.IsNull()) {
        return expression + " IS NULL";
    }
    parameters.push_back(value);
    return expression + " = ?";
}

// SQLSTATEs of a failure that may pass on its own: the connection (class 08, a time-out HYT, the
// server shutting down 57P), too few resources (53: a full disk, too many connections), the system
// (58), a database busy with other work (a serialization failure, a deadlock, a lock not available,
// a statement cancelled), a read-only transaction (a standby, or a database set read-only).
bool StateMayPass(const std::string& state) {
    for (const char* prefix : {"08", "HYT", "57P", "53", "58"}) {
        if (state.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return state == "40001" || state == "40P01" || state == "55P03" || state == "57014" || state == "25006";
}

// SQLite's result codes of the same kind: busy, locked, read-only, an I/O error, a full disk, a file
// that cannot be opened (a journal the folder refuses), a locking protocol error.
bool SqliteCodeMayPass(int code) {
    switch (code & 0xFF) {
        case 5:
        case 6:
        case 8:
        case 10:
        case 13:
        case 14:
        case 15:
            return true;
        default:
            return false;
    }
}

}  // namespace

DatabaseRowMarker::DatabaseRowMarker(DbConnection& connection, const DatabaseRowForm& form,
                                     const ReceivingTable& table)
    : m_Connection(connection), m_Form(form), m_Table(table) {}

std::string DatabaseRowMarker::SelectUnread(std::vector<DbColumn>& columns) const {
    // The values are read whole and exactly as stored: a mark by values compares them so (a cut or
    // converted value would match no row). What is handed out is cut all the same.
    std::string sql = "SELECT " + m_Form.Exact(m_Table.Mobile) + ", " + m_Form.Exact(m_Table.Message);
    columns = {{DbType::kText, 0}, {DbType::kText, 0}};
    if (m_Table.ByRecordId) {
        sql += ", RecordId";
        columns.push_back({DbType::kInteger, 0});
    } else {
        for (const std::string& expression : m_Form.KeyExpressions()) {
            sql += ", " + expression;
            columns.push_back({DbType::kText, 0});
        }
        // The place too: a SQLite rowid table's key may hold a NULL, which tells no row apart.
        if (!m_Form.Locator().empty()) {
            sql += ", " + m_Form.Locator();
            columns.push_back({DbType::kText, 0});
        }
    }
    return sql + " FROM " + m_Table.Table + " WHERE " + m_Table.Status + " = 0";
}

bool DatabaseRowMarker::ReadRow(const DbRow& cells, DatabaseRow& row) const {
    row = DatabaseRow();
    if (cells.size() < 2) {
        return false;
    }
    row.Number = cells[0];
    row.Text = cells[1];
    if (m_Table.ByRecordId) {
        if (cells.size() < 3 || cells[2].IsNull()) {
            return false;
        }
        row.RecordId = cells[2].Int();
        return true;
    }
    const std::size_t keys = m_Form.KeyExpressions().size();
    const bool located = !m_Form.Locator().empty();
    if (cells.size() != 2 + keys + (located ? 1 : 0)) {
        return false;
    }
    bool null_key = false;
    for (std::size_t i = 0; i < keys; ++i) {
        null_key = null_key || m_Form.IsNullKey(cells[2 + i]);
        row.Key.push_back(cells[2 + i]);
    }
    if (null_key) {
        row.Key.clear();  // a SQLite rowid table's key holding a NULL: its place tells the row
        if (!located) {
            return false;
        }
    }
    if (located) {
        row.Place = cells[2 + keys];
        return !row.Place.IsNull();
    }
    return true;
}

std::string DatabaseRowMarker::Identifies(const DatabaseRow& row, std::vector<DbValue>& parameters) const {
    return Identifies(row, false, parameters);
}

std::string DatabaseRowMarker::Identifies(const DatabaseRow& row, bool at_place,
                                          std::vector<DbValue>& parameters) const {
    if (row.RecordId) {
        parameters.emplace_back(*row.RecordId);
        return "RecordId = ?";
    }
    if (!row.Key.empty()) {
        const std::vector<std::string>& expressions = m_Form.KeyExpressions();
        if (expressions.size() != row.Key.size()) {
            return "";
        }
        std::string condition;
        if (at_place) {
            if (row.Place.IsNull() || m_Form.LocatorIs().empty()) {
                return "";
            }
            condition = m_Form.LocatorIs() + " AND ";
            parameters.push_back(row.Place);
        }
        for (std::size_t i = 0; i < expressions.size(); ++i) {
            condition += (i == 0 ? "" : " AND ") + MatchesCell(expressions[i], row.Key[i], parameters);
        }
        return condition;
    }
    if (!m_Form.KeyExpressions().empty()) {
        // Read by its place or values while the table had no key (or a NULL in it): the key now
        // recognises rows, and a row alike must not be taken for this one.
        if (row.Place.IsNull()) {
            return "";
        }
    }
    // One at a time: the parameters must follow the order of their markers.
    std::string condition;
    if (!row.Place.IsNull()) {
        if (m_Form.LocatorIs().empty()) {
            return "";
        }
        condition = m_Form.LocatorIs() + " AND ";
        parameters.push_back(row.Place);
    }
    condition += MatchesCell(m_Form.Exact(m_Table.Mobile), row.Number, parameters);
    condition += " AND ";
    condition += MatchesCell(m_Form.Exact(m_Table.Message), row.Text, parameters);
    return condition;
}

bool DatabaseRowMarker::CountUnread(const DatabaseRow& row, long long& count) {
    count = 0;
    std::vector<DbValue> parameters;
    const std::string condition = Identifies(row, parameters);
    if (condition.empty()) {
        return true;
    }
    std::vector<DbRow> rows;
    DbStatement statement(m_Connection);
    if (!statement.Query(
            "SELECT count(*) FROM " + m_Table.Table + " WHERE " + m_Table.Status + " = 0 AND " + condition,
            parameters, {{DbType::kInteger, 0}}, rows, 1)) {
        TakeFailure(statement);
        return false;
    }
    count = rows.empty() || rows[0][0].IsNull() ? 0 : rows[0][0].Int();
    return true;
}

MarkOutcome DatabaseRowMarker::Mark(DatabaseRow& row, std::size_t stored, std::size_t& more,
                                    long long& left_unread) {
    more = 0;
    left_unread = 0;
    m_strError.clear();
    m_bMayPass = false;
    return row.ByValues() ? MarkAlike(row, stored, more, left_unread) : MarkOne(row);
}

MarkOutcome DatabaseRowMarker::MarkOne(DatabaseRow& row) {
    DatabaseRow after_mark = row;
    const std::string mark =
        "UPDATE " + m_Table.Table + " SET " + m_Table.Status + " = 1 WHERE " + m_Table.Status + " = 0 AND ";
    long long changed = -1;
    std::vector<DbValue> parameters;
    // A row with a key is looked for at its place first, which the database finds without a scan,
    // with its key all the same; then, when it moved, by its key alone.
    std::string condition = row.Key.empty() ? "" : Identifies(row, true, parameters);
    if (!condition.empty()) {
        if (!Execute(mark + condition, parameters, &changed)) {
            return MarkOutcome::kFailed;
        }
        parameters.clear();
    }
    if (changed <= 0) {
        condition = Identifies(row, parameters);
        if (condition.empty()) {
            return MarkOutcome::kGone;  // it comes again while it is unread
        }
        if (row.Key.empty() && !row.Place.IsNull() && m_Connection.Dialect() == DbDialect::kPostgreSql) {
            // PostgreSQL gives the row a new place even when a trigger keeps it unread: the place it
            // has after the mark is where it is looked for, and passed over.
            std::vector<DbRow> places;
            DbStatement statement(m_Connection);
            if (!statement.Query(mark + condition + " RETURNING " + m_Form.Locator(), parameters,
                                 {{DbType::kText, 0}}, places, 2)) {
                TakeFailure(statement);
                return MarkOutcome::kFailed;
            }
            changed = static_cast<long long>(places.size());
            if (places.size() == 1 && !places[0].empty() && !places[0][0].IsNull()) {
                after_mark.Place = places[0][0];
            }
        } else if (!Execute(mark + condition, parameters, &changed)) {
            return MarkOutcome::kFailed;
        }
    }
    // Looked for by its own identity whatever the driver counted: a trigger may set the status back
    // (the update still counts the row), and such a row would otherwise come at every fetch.
    long long unread = 0;
    if (!CountUnread(after_mark, unread)) {
        return MarkOutcome::kFailed;
    }
    if (unread > 0) {
        row = after_mark;
        return MarkOutcome::kRefused;
    }
    return changed != 0 ? MarkOutcome::kMarked : MarkOutcome::kGone;
}

MarkOutcome DatabaseRowMarker::MarkAlike(const DatabaseRow& row, std::size_t stored, std::size_t& more,
                                         long long& left_unread) {
    std::vector<DbValue> parameters;
    const std::string condition = Identifies(row, parameters);
    if (condition.empty()) {
        return MarkOutcome::kGone;
    }
    const std::string mark =
        "UPDATE " + m_Table.Table + " SET " + m_Table.Status + " = 1 WHERE " + m_Table.Status + " = 0 AND ";
    long long before = 0;
    long long after = 0;
    bool failed = false;
    const auto steps = [&] {
        // No other writer may add or change a row alike between the counts and the mark: PostgreSQL
        // counts and marks in one snapshot (a row changed meanwhile fails the mark); SQLite takes the
        // write lock with a mark of no row before counting.
        if (m_Connection.Dialect() == DbDialect::kPostgreSql &&
            !Execute("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ", {})) {
            return !(failed = true);
        }
        if (m_Connection.Dialect() == DbDialect::kSqlite && !Execute(mark + "1 = 0", {})) {
            return !(failed = true);
        }
        if (!CountUnread(row, before)) {
            return !(failed = true);
        }
        if (before == 0 || before > static_cast<long long>(stored)) {
            return false;  // nothing to mark, or rows not stored yet: they are handed out first
        }
        if (!Execute(mark + condition, parameters) || !CountUnread(row, after)) {
            return !(failed = true);
        }
        return true;
    };
    bool ran = false;
    bool committed = m_Connection.RunAsOneTransaction([&] {
        ran = true;
        return steps();
    });
    if (!ran && m_Connection.IsConnected()) {
        // A driver without transactions: the same steps one by one, the mark still only after the count.
        committed = steps();
    } else if (!ran) {
        m_strError = "the connection was lost";
        m_bMayPass = true;
        return MarkOutcome::kFailed;
    }
    if (failed) {
        return MarkOutcome::kFailed;
    }
    if (before == 0) {
        return MarkOutcome::kGone;
    }
    if (before > static_cast<long long>(stored)) {
        more = static_cast<std::size_t>(before) - stored;
        return MarkOutcome::kMoreAlike;
    }
    if (!committed) {
        m_strError = "the transaction could not be committed";
        m_bMayPass = true;
        return MarkOutcome::kFailed;
    }
    if (after > 0) {
        // None set, or some set and the others left unread: those are stored, and passed over.
        left_unread = after;
        return MarkOutcome::kRefused;
    }
    return MarkOutcome::kMarked;
}

bool DatabaseRowMarker::Execute(const std::string& sql, const std::vector<DbValue>& parameters,
                                long long* changed) {
    DbStatement statement(m_Connection);
    if (!statement.Execute(sql, parameters)) {
        TakeFailure(statement);
        return false;
    }
    if (changed != nullptr) {
        *changed = statement.RowCount();
    }
    return true;
}

void DatabaseRowMarker::TakeFailure(const DbStatement& statement) {
    m_strError = statement.ErrorText().empty() ? "no statement handle" : statement.ErrorText();
    m_bMayPass = !statement.IsAllocated() || statement.WasStopped() || statement.WasBusy() ||
                 statement.SqlState().empty() || StateMayPass(statement.SqlState()) ||
                 (m_Connection.Dialect() == DbDialect::kSqlite && SqliteCodeMayPass(statement.NativeError()));
}

// database_row_form.h: how the database receiver reads a row's text columns and key exactly as they
// are stored, turns the text into the system's single-byte text, and what tells the table's rows apart.
//
// A row of a table without a key is marked read by its own values, and a row of a table with one by
// its key, so the mark must compare them exactly as stored, never through a converted copy: a character the
// code page lacks becomes "?" in the copy, which then matches no row, and the row would come again at every
// fetch. On SQLite and PostgreSQL the query therefore reads each value as the hex digits of its bytes, and
// the mark compares the same expression with those digits:
//   - SQLite: the bytes as stored (text in the database's encoding, or a blob), zero bytes included,
//     which the driver's text would cut off;
//   - PostgreSQL: the value's UTF-8 form, whatever the server's encoding.
// Another engine's value is read and compared as its driver gives it.
//
// The text handed out: SQLite keeps what another program wrote, UTF-8 from most programs,
// Windows-1252 bytes from some; it is converted from UTF-8 only when the whole value is well-formed
// UTF-8 (a UTF-16 database's text is converted from UTF-16). PostgreSQL's UTF-8 is converted as the
// connection's own text is (db_text.h). "?" stands for a character the code page lacks.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/db/db_connection.h"
#include "common/db/db_value.h"

// Made for one open connection, used by the thread that opened it.
class DatabaseRowForm {
public:
    // Asks a SQLite database for its text encoding, and the database for `table`'s primary key
    // columns and whether it keeps a place for each row (Locator); `table` is a checked plain name,
    // "" for none. False (with `error`) when that fails.
    bool Read(DbConnection& connection, const std::string& table, std::string& error);

    // The expression a query selects and a mark compares for `column` (a checked plain name). Never
    // NULL on SQLite and PostgreSQL: a NULL value gives "", as an empty one does.
    std::string Exact(const std::string& column) const;
    // The stored bytes of a cell read through Exact(); false when the cell is not hex digits where
    // they are expected.
    bool Bytes(const DbValue& cell, std::string& bytes) const;
    // Stored bytes as the system's single-byte text.
    std::string SingleByteText(std::string_view bytes) const;

    // What tells one row of the table from another with the same values, so a mark sets exactly the
    // row handed out: SQLite's rowid in a table that has one, PostgreSQL's ctid in a plain table. The
    // expression a query selects (read as text), and the condition comparing it with such a text as a
    // parameter; "" where there is none: another engine, a view, a SQLite table WITHOUT ROWID, a
    // PostgreSQL partitioned table (whose partitions repeat each other's places) or foreign table.
    std::string Locator() const;
    std::string LocatorIs() const;

    // The expressions a query selects (read as text) and a mark compares, one for each column of
    // the table's primary key in the key's order; empty without a key (a view, another engine). On
    // SQLite the value's type goes with its bytes: a rowid table's key may hold NULL, and an integer
    // and a text with the same digits are different keys.
    const std::vector<std::string>& KeyExpressions() const { return m_KeyExpressions; }
    // A key cell (read through KeyExpressions) that does not tell one row from another: a NULL.
    bool IsNullKey(const DbValue& cell) const;

private:
    enum class Encoding { kUtf8OrSingleByte, kUtf16Le, kUtf16Be, kServerUtf8 };

    // Asks the catalogue whether `table` is one whose rows have a locator.
    bool ReadLocated(DbConnection& connection, const std::string& table, std::string& error);
    // Asks the catalogue for `table`'s primary key columns, in the key's order.
    bool ReadKey(DbConnection& connection, const std::string& table, std::string& error);

    DbDialect m_Dialect = DbDialect::kUnknown;
    Encoding m_Encoding = Encoding::kUtf8OrSingleByte;
    bool m_bLocated = false;
    std::vector<std::string> m_KeyExpressions;
};

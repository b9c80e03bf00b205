#include "pollserver/pollers/database_row_form.h"

#include <utility>
#include <vector>

#include "common/channel/hex_digits.h"
#include "common/db/db_statement.h"
#include "common/db/db_text.h"
#include "platform/cp1252.h"
#include "platform/text_case.h"

namespace {

// A name the catalogue gave, quoted for a statement: it may hold any character, and on PostgreSQL
// letters in upper case that an unquoted name would fold.
std::string QuotedName(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

}  // namespace

bool DatabaseRowForm::Read(DbConnection& connection, const std::string& table, std::string& error) {
    m_Dialect = connection.Dialect();
    m_Encoding = Encoding::kUtf8OrSingleByte;
    m_bLocated = false;
    m_KeyExpressions.clear();
    if (m_Dialect == DbDialect::kPostgreSql) {
        m_Encoding = Encoding::kServerUtf8;
    } else if (m_Dialect == DbDialect::kSqlite) {
        DbStatement statement(connection);
        std::vector<DbRow> rows;
        if (!statement.Query("PRAGMA encoding", {}, {{DbType::kText, 16}}, rows, 1) || rows.empty()) {
            error = statement.ErrorText().empty() ? "no answer to PRAGMA encoding" : statement.ErrorText();
            return false;
        }
        const std::string& name = rows[0][0].Text();
        if (EqualNoCase(name, "UTF-16le")) {
            m_Encoding = Encoding::kUtf16Le;
        } else if (EqualNoCase(name, "UTF-16be")) {
            m_Encoding = Encoding::kUtf16Be;
        }
    }
    return table.empty() || (ReadLocated(connection, table, error) && ReadKey(connection, table, error));
}

bool DatabaseRowForm::ReadKey(DbConnection& connection, const std::string& table, std::string& error) {
    std::string sql;
    std::vector<DbValue> parameters;
    if (m_Dialect == DbDialect::kSqlite) {
        // A view's columns all have pk 0.
        const std::size_t dot = table.rfind('.');
        parameters.emplace_back(dot == std::string::npos ? table : table.substr(dot + 1));
        if (dot == std::string::npos) {
            sql = "SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk";
        } else {
            sql = "SELECT name FROM pragma_table_info(?, ?) WHERE pk > 0 ORDER BY pk";
            parameters.emplace_back(table.substr(0, dot));
        }
    } else if (m_Dialect == DbDialect::kPostgreSql) {
        sql =
            "SELECT a.attname FROM pg_catalog.pg_index i JOIN pg_catalog.pg_attribute a "
            "ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) "
            "WHERE i.indrelid = to_regclass(CAST(? AS text)) AND i.indisprimary "
            "ORDER BY array_position(CAST(i.indkey AS int2[]), a.attnum)";
        parameters.emplace_back(table);
    } else {
        return true;
    }
    DbStatement statement(connection);
    std::vector<DbRow> rows;
    if (!statement.Query(sql, parameters, {{DbType::kText, 0}}, rows)) {
        error = statement.ErrorText();
        return false;
    }
    for (const DbRow& row : rows) {
        if (row[0].IsNull() || row[0].Text().empty()) {
            m_KeyExpressions.clear();  // a key the catalogue cannot name: the rows are told apart otherwise
            return true;
        }
        const std::string column = QuotedName(row[0].Text());
        m_KeyExpressions.push_back(m_Dialect == DbDialect::kSqlite
                                       ? "typeof(" + column + ") || ':' || hex(" + column + ")"
                                       : Exact(column));
    }
    return true;
}

bool DatabaseRowForm::IsNullKey(const DbValue& cell) const {
    return cell.IsNull() || (m_Dialect == DbDialect::kSqlite && cell.Text() == "null:");
}

bool DatabaseRowForm::ReadLocated(DbConnection& connection, const std::string& table, std::string& error) {
    std::string sql;
    std::vector<DbValue> parameters;
    if (m_Dialect == DbDialect::kSqlite) {
        // An unqualified name is looked up as SQLite does: the temporary schema first, then main.
        const std::size_t dot = table.rfind('.');
        parameters.emplace_back(dot == std::string::npos ? table : table.substr(dot + 1));
        sql = "SELECT CASE WHEN type = 'table' AND wr = 0 THEN 1 ELSE 0 END FROM pragma_table_list(?)";
        if (dot != std::string::npos) {
            sql += " WHERE schema = ? COLLATE NOCASE";
            parameters.emplace_back(table.substr(0, dot));
        }
        sql += " ORDER BY schema <> 'temp', schema <> 'main'";
    } else if (m_Dialect == DbDialect::kPostgreSql) {
        // to_regclass reads the name as the statements do (search path, folding to lower case).
        sql =
            "SELECT CASE WHEN relkind = 'r' THEN 1 ELSE 0 END FROM pg_catalog.pg_class "
            "WHERE oid = to_regclass(CAST(? AS text))";
        parameters.emplace_back(table);
    } else {
        return true;
    }
    DbStatement statement(connection);
    std::vector<DbRow> rows;
    if (!statement.Query(sql, parameters, {{DbType::kInteger, 0}}, rows, 1)) {
        error = statement.ErrorText();
        return false;
    }
    // A table the catalogue does not know: the statements on it fail and say why.
    m_bLocated = !rows.empty() && !rows[0][0].IsNull() && rows[0][0].Int() == 1;
    return true;
}

std::string DatabaseRowForm::Exact(const std::string& column) const {
    switch (m_Dialect) {
        case DbDialect::kSqlite:
            return "hex(" + column + ")";
        case DbDialect::kPostgreSql:
            return "COALESCE(encode(convert_to(CAST(" + column + " AS text), 'UTF8'), 'hex'), '')";
        case DbDialect::kUnknown:
        default:
            return column;
    }
}

bool DatabaseRowForm::Bytes(const DbValue& cell, std::string& bytes) const {
    bytes.clear();
    if (m_Dialect != DbDialect::kSqlite && m_Dialect != DbDialect::kPostgreSql) {
        bytes = cell.Text();
        return true;
    }
    const std::string& digits = cell.Text();
    if (digits.size() % 2 != 0) {
        return false;
    }
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = HexDigitValue(digits[i]);
        const int low = HexDigitValue(digits[i + 1]);
        if (high < 0 || low < 0) {
            bytes.clear();
            return false;
        }
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

std::string DatabaseRowForm::SingleByteText(std::string_view bytes) const {
    switch (m_Encoding) {
        case Encoding::kServerUtf8:
            return DatabaseUtf8ToCp1252(bytes);
        case Encoding::kUtf16Le:
            return Utf16LeBytesToCp1252(bytes);
        case Encoding::kUtf16Be: {
            std::string swapped(bytes);
            for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) {
                std::swap(swapped[i], swapped[i + 1]);
            }
            return Utf16LeBytesToCp1252(swapped);
        }
        case Encoding::kUtf8OrSingleByte:
        default:
            return Utf8OrCp1252ToCp1252(bytes);
    }
}

std::string DatabaseRowForm::Locator() const {
    if (!m_bLocated) {
        return "";
    }
    switch (m_Dialect) {
        case DbDialect::kSqlite:
            return "rowid";
        case DbDialect::kPostgreSql:
            return "CAST(ctid AS text)";
        case DbDialect::kUnknown:
        default:
            return "";
    }
}

std::string DatabaseRowForm::LocatorIs() const {
    if (!m_bLocated) {
        return "";
    }
    switch (m_Dialect) {
        case DbDialect::kSqlite:
            return "rowid = CAST(? AS INTEGER)";
        case DbDialect::kPostgreSql:
            return "ctid = CAST(? AS tid)";
        case DbDialect::kUnknown:
        default:
            return "";
    }
}

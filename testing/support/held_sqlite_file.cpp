/*
 * Connects to the file by driver and database name. CreateSqliteFile removes the old file first,
 * ignoring a missing one, then runs the SQL. HeldSqliteFile opens a transaction, BEGIN IMMEDIATE
 * for kWrites and BEGIN EXCLUSIVE otherwise, and its destructor rolls it back.
 */
#include "testing/support/held_sqlite_file.h"

#include <filesystem>

#include "common/db/db_statement.h"
#include "testing/support/test_database.h"

namespace {

bool ConnectToFile(DbConnection& connection, const std::string& database) {
    std::string connection_string;
    BuildConnectionString({{"DRIVER", SqliteOdbcDriver()}, {"Database", database}}, connection_string);
    return connection.ConnectString(connection_string);
}

}  // namespace

std::string CreateSqliteFile(const std::string& database, const std::string& sql) {
    std::error_code ignored;
    std::filesystem::remove(database, ignored);
    DbConnection connection;
    if (!ConnectToFile(connection, database)) {
        return connection.LastError();
    }
    DbStatement statement(connection);
    return statement.Execute(sql) ? "" : statement.ErrorText();
}

HeldSqliteFile::HeldSqliteFile(const std::string& database, Hold hold) {
    m_bHeld =
        ConnectToFile(m_Connection, database) &&
        DbStatement(m_Connection).Execute(hold == Hold::kWrites ? "BEGIN IMMEDIATE" : "BEGIN EXCLUSIVE");
}

HeldSqliteFile::~HeldSqliteFile() {
    DbStatement(m_Connection).Execute("ROLLBACK");
}

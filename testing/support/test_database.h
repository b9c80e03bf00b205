// test_database.h: a database with the gateway's schema for one test, on SQLite or PostgreSQL.
#pragma once
#include <string>
#include <vector>

#include "common/db/db_connection.h"

// Owned by one test, created after the test's TempHome (SQLite lives in that folder).
//
// SQLite: $VANTRELL_HOME/vantrell.db with the schema, reached by driver path.
// PostgreSQL: connects with the string in $VANTRELL_TEST_PG (test.sh starts a throwaway cluster and
// sets it), creates a schema of its own for this test, so tests may run in parallel, and drops it at
// the end. Without the variable, Open fails and SkipReason() says why: call GTEST_SKIP with it.
// Not copyable.
class TestDatabase {
public:
    explicit TestDatabase(DbDialect dialect);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // Connects `connection` (another connection to the same database on later calls) and, on the
    // first call, creates the schema. False with the reason in Error().
    bool Open(DbConnection& connection);
    const std::string& Error() const { return m_strError; }
    // Non-empty when this engine is not available here (PostgreSQL without $VANTRELL_TEST_PG).
    std::string SkipReason() const;

    // Runs one query with the engine's own shell (sqlite3 or psql), independent of ODBC: the rows,
    // one a line, columns separated by "|". Empty on failure.
    std::vector<std::string> ShellQuery(const std::string& sql) const;

    DbDialect Dialect() const { return m_Dialect; }
    static const char* Name(DbDialect dialect);

    // PostgreSQL: one attribute of the cluster's connection string (DRIVER, SERVER, PORT, DATABASE,
    // UID, PWD; braces removed), for settings that reach the same database another way; and the
    // test's own schema, which names its tables from outside (schema.table).
    std::string Attribute(const std::string& key) const;
    const std::string& Schema() const { return m_strSchema; }

private:
    DbDialect m_Dialect;
    std::string m_strError;
    std::string m_strSchema;  // PostgreSQL: this test's schema
    std::string m_strConnectionString;
    bool m_bCreated = false;
};

// Debian's SQLite ODBC driver by path, for connection strings that name no data source.
std::string SqliteOdbcDriver();
// Debian's psqlODBC (Unicode) driver by path; reaching a server needs no cluster of the test's own.
std::string PostgreSqlOdbcDriver();

// `text` as an SQL string literal ('...', quotes doubled), for the statements of shell queries.
std::string SqlQuoted(const std::string& text);

// Rows of one query on the SQLite file `database` through the sqlite3 shell, independent of ODBC:
// one a line, columns separated by "|". Empty on failure.
std::vector<std::string> SqliteShellQuery(const std::string& database, const std::string& sql);

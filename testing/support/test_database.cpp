#include "testing/support/test_database.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "common/db/db_statement.h"
#include "common/db/sql_script.h"
#include "platform/instance_home.h"

namespace {

// KEY=value pairs of a connection string (upper-case keys, braces removed).
std::map<std::string, std::string> Attributes(const std::string& text) {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t eq = text.find('=', at);
        if (eq == std::string::npos) {
            break;
        }
        std::string key = text.substr(at, eq - at);
        for (char& c : key) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        std::string value;
        std::size_t end = eq + 1;
        if (end < text.size() && text[end] == '{') {
            ++end;
            while (end < text.size()) {
                if (text[end] == '}') {
                    if (end + 1 < text.size() && text[end + 1] == '}') {
                        value += '}';
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                value += text[end++];
            }
            end = text.find(';', end);
        } else {
            end = text.find(';', end);
            value = text.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
        }
        out[key] = value;
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return out;
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// The output of a shell command, one line an entry.
std::vector<std::string> ShellLines(const std::string& command) {
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return lines;
    }
    std::string output;
    char buffer[4096];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        output.append(buffer, got);
    }
    pclose(pipe);
    std::size_t at = 0;
    while (at < output.size()) {
        std::size_t end = output.find('\n', at);
        if (end == std::string::npos) {
            end = output.size();
        }
        lines.push_back(output.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace

std::string SqliteOdbcDriver() {
    for (const char* path :
         {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
          "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so", "/usr/lib/odbc/libsqlite3odbc.so"}) {
        if (access(path, R_OK) == 0) {
            return path;
        }
    }
    return "libsqlite3odbc.so";
}

std::string PostgreSqlOdbcDriver() {
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so",
                             "/usr/lib/aarch64-linux-gnu/odbc/psqlodbcw.so", "/usr/lib/odbc/psqlodbcw.so"}) {
        if (access(path, R_OK) == 0) {
            return path;
        }
    }
    return "psqlodbcw.so";
}

std::string SqlQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'') {
            quoted += '\'';
        }
    }
    return quoted + "'";
}

std::vector<std::string> SqliteShellQuery(const std::string& database, const std::string& sql) {
    // Like any other program writing beside the gateway, the shell waits for a lock the gateway holds.
    return ShellLines("sqlite3 -batch -cmd '.timeout 10000' -separator '|' " + ShellQuote(database) + " " +
                      ShellQuote(sql));
}

TestDatabase::TestDatabase(DbDialect dialect) : m_Dialect(dialect) {
    if (dialect == DbDialect::kPostgreSql) {
        if (const char* pg = std::getenv("VANTRELL_TEST_PG")) {
            m_strConnectionString = pg;
        }
        static std::atomic<int> counter{0};
        m_strSchema = "vt_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    }
}

TestDatabase::~TestDatabase() {
    if (m_Dialect == DbDialect::kPostgreSql && m_bCreated) {
        DbConnection connection;
        if (connection.ConnectString(m_strConnectionString)) {
            DbStatement(connection).Execute("DROP SCHEMA IF EXISTS " + m_strSchema + " CASCADE");
        }
    }
}

const char* TestDatabase::Name(DbDialect dialect) {
    return dialect == DbDialect::kPostgreSql ? "PostgreSql" : "Sqlite";
}

std::string TestDatabase::SkipReason() const {
    if (m_Dialect == DbDialect::kPostgreSql && m_strConnectionString.empty()) {
        return "VANTRELL_TEST_PG is not set: no PostgreSQL to test against (test.sh starts one)";
    }
    return "";
}

bool TestDatabase::Open(DbConnection& connection) {
    m_strError.clear();
    if (!SkipReason().empty()) {
        m_strError = SkipReason();
        return false;
    }
    if (m_Dialect == DbDialect::kSqlite) {
        // By driver path, not by DSN: unixODBC keeps the ini paths of the first connect of a process,
        // and tests of one process each have their own instance folder.
        std::string connection_string;
        BuildConnectionString({{"DRIVER", SqliteOdbcDriver()},
                               {"Database", InstancePath("vantrell.db")},
                               {"Timeout", "100000"},
                               {"SyncPragma", "OFF"}},
                              connection_string);
        if (!connection.ConnectString(connection_string)) {
            m_strError = "connect: " + connection.LastError();
            return false;
        }
    } else {
        if (!connection.ConnectString(m_strConnectionString)) {
            m_strError = "connect: " + connection.LastError();
            return false;
        }
        DbStatement statement(connection);
        if (!m_bCreated && !statement.Execute("CREATE SCHEMA " + m_strSchema)) {
            m_strError = "schema: " + statement.ErrorText();
            return false;
        }
        if (!statement.Execute("SET search_path TO " + m_strSchema)) {
            m_strError = "search path: " + statement.ErrorText();
            return false;
        }
    }
    if (!m_bCreated) {
        m_bCreated = true;
        std::string error;
        if (!RunSqlScript(connection, SchemaScript(m_Dialect), error)) {
            m_strError = "schema script: " + error;
            return false;
        }
    }
    return true;
}

std::string TestDatabase::Attribute(const std::string& key) const {
    auto attributes = Attributes(m_strConnectionString);
    return attributes[key];
}

std::vector<std::string> TestDatabase::ShellQuery(const std::string& sql) const {
    if (m_Dialect == DbDialect::kSqlite) {
        return SqliteShellQuery(InstancePath("vantrell.db"), sql);
    }
    auto a = Attributes(m_strConnectionString);
    return ShellLines("PGPASSWORD=" + ShellQuote(a["PWD"]) + " psql -X -q -At -F '|' -h " +
                      ShellQuote(a["SERVER"]) + " -p " + ShellQuote(a["PORT"]) + " -U " +
                      ShellQuote(a["UID"]) + " -d " + ShellQuote(a["DATABASE"]) + " -c " +
                      ShellQuote("SET search_path TO " + m_strSchema) + " -c " + ShellQuote(sql));
}

// psqlODBC keeps a small block for each failed statement that it never frees; the leak checker of
// the sanitizer build would otherwise fail every test that provokes a PostgreSQL error on purpose.
// Test programs that link this file cannot name suppressions of their own, so the other outside
// leaks their tests meet are listed here too: fontconfig's blocks from the first font lookup (window
// tests) and what the SQLite ODBC driver reads from odbc.ini at each connect by data-source name.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:psqlodbcw.so\nleak:psqlodbca.so\nleak:libfontconfig.so\nleak:libsqlite3odbc.so\n"
           "leak:_dlerror_run\n";
}

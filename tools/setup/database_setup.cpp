// database_setup.cpp: creates or completes the instance's SQLite database.
#include "tools/setup/database_setup.h"

#include <sys/stat.h>

#include <cstdio>

#include "common/db/db_connection.h"
#include "common/db/sql_script.h"
#include "common/db/vantrell_data_source.h"
#include "tools/setup/data_source_files.h"

bool SetUpInstanceDatabase(const std::string& home) {
    struct stat info {};
    if (stat(home.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "database setup: the instance folder %s does not exist\n", home.c_str());
        return false;
    }
    const std::string driver = FindSqliteOdbcDriver();
    if (driver.empty()) {
        std::fprintf(stderr, "database setup: the SQLite3 ODBC driver (%s) was not found\n",
                     kSqliteDriverLibrary);
        return false;
    }
    const std::string database = home + "/vantrell.db";
    const bool existed = stat(database.c_str(), &info) == 0;
    std::string connection_string;
    if (!BuildConnectionString({{"DRIVER", driver}, {"Database", database}, {"Timeout", "100000"}},
                               connection_string)) {
        std::fprintf(stderr, "database setup: unusable path %s\n", database.c_str());
        return false;
    }
    // The driver creates the file when it is missing and opens an existing one as it is.
    DbConnection connection;
    if (!connection.ConnectString(connection_string)) {
        std::fprintf(stderr, "database setup: cannot open %s: %s\n", database.c_str(),
                     connection.LastError().c_str());
        return false;
    }
    // The tables hold console logins and subscriber numbers: only the gateway's user reads them.
    if (!existed) {
        chmod(database.c_str(), 0600);
    }
    std::string error;
    for (const std::string& sql : SplitSqlScript(SchemaScript(DbDialect::kSqlite))) {
        if (RunSqlScript(connection, sql, error)) {
            continue;
        }
        // A key added to an older database fails on rows that already break it: those rows keep
        // working as before, and the operator is told what to tell apart.
        if (existed && sql.rfind("CREATE UNIQUE INDEX", 0) == 0) {
            std::fprintf(stderr,
                         "database setup: warning: %s: the unique key was not added, as rows already share "
                         "its value (%s); give them values of their own and run vantrell-setup again\n",
                         database.c_str(), error.c_str());
            continue;
        }
        std::fprintf(stderr, "database setup: schema of %s: %s\n", database.c_str(), error.c_str());
        return false;
    }
    // Kept in the file, so every later connection works in it, whatever its odbc.ini says.
    if (!UseWriteAheadLog(connection)) {
        std::fprintf(stderr, "database setup: %s stays in rollback-journal mode (write-ahead log refused)\n",
                     database.c_str());
    }
    return true;
}

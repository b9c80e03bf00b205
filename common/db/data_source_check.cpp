/*
 * Checks that the gateway's data source holds the tables it uses, and words the operator's message
 * when a data source fails. The message gives the ini entry found by LookUpDataSource, the
 * database it names along with a file's state, and the driver's text made single-line and capped.
 */
#include "common/db/data_source_check.h"

#include <sys/stat.h>

#include "common/db/db_statement.h"
#include "common/db/odbc_ini.h"

namespace {

// At most kQuotedDriverTextLimit bytes of `text`, on one line.
std::string Quoted(const std::string& text) {
    // The text is cut first, then control bytes and DEL are blanked, so a newline or escape in a
    // driver message cannot break the line. An input of 5000 bytes comes back as 1024 bytes plus "
    // ...".
    std::string out = text.substr(0, kQuotedDriverTextLimit);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') {
            c = ' ';
        }
    }
    if (text.size() > kQuotedDriverTextLimit) {
        out += " ...";
    }
    return out;
}

// "database file /x/vantrell.db (no such file)", "database vantrell" (a server's database).
std::string DatabaseText(const DataSourceEntry& entry) {
    if (entry.database.empty()) {
        return "no database named";
    }
    // An absolute path is treated as a file even when the driver is not SQLite.
    const bool file = IsSqliteDriver(entry.driver) || entry.database.front() == '/';
    if (!file) {
        return "database " + Quoted(entry.database);
    }
    std::string text = "database file " + Quoted(entry.database);
    struct stat status {};
    if (stat(entry.database.c_str(), &status) != 0) {
        text += " (no such file)";
    } else if (S_ISREG(status.st_mode) && status.st_size == 0) {
        text += " (empty file)";
    }
    return text;
}

}  // namespace

const std::vector<std::string>& GatewayTables() {
    static const std::vector<std::string> tables = {
        "tblSMSSent",         "RequestLog",  "RequestMobile",  "Frequency",
        "RecentSMS",          "Blocked",     "Administrators", "SubscriberMaster",
        "SubscriberServices", "ServiceList", "MulticastUsers", "MapPOPServer",
    };
    return tables;
}

bool CanReadGatewayTables(DbConnection& connection, std::string& error) {
    for (const std::string& table : GatewayTables()) {
        DbStatement statement(connection);
        std::vector<DbRow> rows;
        // WHERE 1 = 0 makes the query fetch no row, yet it still fails when the table is missing
        // or cannot be read.
        if (!statement.Query("SELECT COUNT(*) FROM " + table + " WHERE 1 = 0", {},
                             {DbColumn{DbType::kInteger, 0}}, rows)) {
            error = "reading table " + table + ": " + statement.ErrorText();
            return false;
        }
    }
    return true;
}

std::string DescribeDataSourceProblem(const std::string& dsn, const std::string& problem) {
    const DataSourceEntry entry = LookUpDataSource(dsn);
    std::string text = "Data source \"" + dsn + "\"";
    if (entry.found) {
        text += " (defined in " + entry.iniFile + "), " + DatabaseText(entry);
    } else {
        text += " is defined in none of " + entry.iniFile + ", so no database file is named";
    }
    return text + ": " + Quoted(problem);
}

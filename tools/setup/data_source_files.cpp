#include "tools/setup/data_source_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool IsFile(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);  // follows the usual .so symlink
}

}  // namespace

std::string FindSqliteOdbcDriver(const std::vector<std::string>& libRoots) {
    for (const std::string& root : libRoots) {
#ifdef VANTRELL_MULTIARCH
        fs::path own = fs::path(root) / VANTRELL_MULTIARCH / "odbc" / kSqliteDriverLibrary;
        if (IsFile(own)) {
            return own.string();
        }
#endif
        std::vector<fs::path> others;
        std::error_code error;
        for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
            fs::path candidate = it->path() / "odbc" / kSqliteDriverLibrary;
            if (IsFile(candidate)) {
                others.push_back(candidate);
            }
        }
        if (!others.empty()) {
            std::sort(others.begin(), others.end());  // the same choice on every run
            return others.front().string();
        }
        fs::path plain = fs::path(root) / "odbc" / kSqliteDriverLibrary;
        if (IsFile(plain)) {
            return plain.string();
        }
    }
    return "";
}

std::string OdbcinstIniText(const std::string& driverLibrary) {
    return std::string(
               "# odbcinst.ini: ODBC drivers of this Vantrell instance (found through ODBCSYSINI).\n") +
           "[" + kSqliteDriverName + "]\n" +
           "Description=SQLite3 ODBC Driver\n"
           "Driver=" +
           driverLibrary + "\n" + "Setup=" + driverLibrary + "\n";
}

std::string OdbcIniText(const std::string& databasePath) {
    return std::string("# odbc.ini: the data source of this Vantrell instance (found through ODBCINI).\n") +
           "# For PostgreSQL, replace the section with one for the psqlODBC driver.\n"
           "[" +
           kDataSourceName + "]\n" +
           "Description=Vantrell gateway database\n"
           "Driver=" +
           kSqliteDriverName + "\n" + "Database=" + databasePath + "\n" +
           "# lock time-out in milliseconds while another connection writes\n"
           "Timeout=100000\n"
           "# write-ahead log: a logged row is appended, not flushed to disk on its own; the disk\n"
           "# catches up at the next checkpoint\n"
           "JournalMode=WAL\n"
           "SyncPragma=NORMAL\n";
}

bool WriteDataSourceFiles(const InstancePaths& paths, SetupReport& report) {
    std::string driver = FindSqliteOdbcDriver();
    if (driver.empty()) {
        driver = kSqliteDriverLibrary;
        report.Warn(std::string("the SQLite3 ODBC driver (") + kSqliteDriverLibrary +
                    ", Debian package libsqliteodbc) was not found; odbcinst.ini names it without a folder");
    }
    bool ok = WriteFileIfMissing(paths.OdbcinstIni, OdbcinstIniText(driver), 0644, "file", report);
    ok = WriteFileIfMissing(paths.OdbcIni, OdbcIniText(paths.Database), 0644, "file", report) && ok;
    return ok;
}

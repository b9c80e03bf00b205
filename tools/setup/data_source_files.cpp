/*
 * Writes and maintains the instance's two ODBC files: it finds the SQLite3 ODBC driver library,
 * builds the text of odbcinst.ini and odbc.ini, and adds the entry that stops the driver from
 * creating a missing database to an odbc.ini that lacks it. WriteDataSourceFiles runs the steps in
 * order: find the driver (falling back to the bare library name with a warning), write each file
 * only where missing, then pass odbc.ini to AddNoCreateToOdbcIni. A freshly written file already
 * carries the entry, while an older file gets it added. Parsing of odbc.ini comes from the
 * odbc_ini.h helpers, and every outcome is recorded in the SetupReport.
 */
#include "tools/setup/data_source_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/db/odbc_ini.h"

namespace fs = std::filesystem;

namespace {

// The key looked up in the data source's section. kNoCreateEntry is the same key with the value 1,
// exactly as it is written.
constexpr const char* kNoCreateKey = "NoCreat";
constexpr const char* kNoCreateComment =
    "# a missing database file is an error: the driver never makes a new, empty one in its place";
constexpr const char* kNoCreateEntry = "NoCreat=1";

// The lines that keep the driver from making a database, ended by `lineEnd`.
std::string NoCreateLines(const std::string& lineEnd) {
    // Both lines end with `lineEnd`, so a file with CR LF line ends stays uniform.
    return kNoCreateComment + lineEnd + kNoCreateEntry + lineEnd;
}

bool IsFile(const fs::path& path) {
    // The error_code overload turns a missing path or a permission error into false instead of an
    // exception.
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);  // follows the usual .so symlink
}

}  // namespace

// Roots are searched in order, and the first root with any match wins; a later root is only
// searched when the earlier ones have nothing.
std::string FindSqliteOdbcDriver(const std::vector<std::string>& libRoots) {
    for (const std::string& root : libRoots) {
#ifdef VANTRELL_MULTIARCH
        // Only built when VANTRELL_MULTIARCH is defined. Without it, the directory scan below
        // still finds that folder among the others.
        fs::path own = fs::path(root) / VANTRELL_MULTIARCH / "odbc" / kSqliteDriverLibrary;
        if (IsFile(own)) {
            return own.string();
        }
#endif
        std::vector<fs::path> others;
        std::error_code error;
        // With the error_code overloads, a missing or unreadable root ends the scan quietly and
        // the search moves on to <root>/odbc. Every entry is tried; an entry that is not a folder
        // just yields no file.
        for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
            fs::path candidate = it->path() / "odbc" / kSqliteDriverLibrary;
            if (IsFile(candidate)) {
                others.push_back(candidate);
            }
        }
        if (!others.empty()) {
            // directory_iterator has no set order. If x86_64-linux-gnu and aarch64-linux-gnu both
            // hold the driver, the sort picks aarch64-linux-gnu every time.
            std::sort(others.begin(), others.end());  // the same choice on every run
            return others.front().string();
        }
        fs::path plain = fs::path(root) / "odbc" / kSqliteDriverLibrary;
        if (IsFile(plain)) {
            return plain.string();
        }
    }
    // An empty result means no driver was found; callers test for empty.
    return "";
}

// Driver and Setup both name the same library. The section name kSqliteDriverName is what
// odbc.ini's Driver= refers to.
std::string OdbcinstIniText(const std::string& driverLibrary) {
    return std::string(
               "# odbcinst.ini: ODBC drivers of this Vantrell instance (found through ODBCSYSINI).\n") +
           "[" + kSqliteDriverName + "]\n" +
           "Description=SQLite3 ODBC Driver\n"
           "Driver=" +
           driverLibrary + "\n" + "Setup=" + driverLibrary + "\n";
}

// The text already contains the NoCreat lines, so AddNoCreateToOdbcIni has nothing to add to a
// file written from it.
std::string OdbcIniText(const std::string& databasePath) {
    return std::string("# odbc.ini: the data source of this Vantrell instance (found through ODBCINI).\n") +
           "# For PostgreSQL, replace the section with one for the psqlODBC driver.\n"
           "[" +
           kDataSourceName + "]\n" +
           "Description=Vantrell gateway database\n"
           "Driver=" +
           kSqliteDriverName + "\n" + "Database=" + databasePath + "\n" +
           "# lock time-out in milliseconds while another connection writes\n"
           "Timeout=100000\n" +
           NoCreateLines("\n") +
           "# write-ahead log: a logged row is appended, not flushed to disk on its own; the disk\n"
           "# catches up at the next checkpoint\n"
           "JournalMode=WAL\n"
           "SyncPragma=NORMAL\n";
}

bool AddNoCreateToOdbcIni(const std::string& path, SetupReport& report) {
    // lstat, not stat, so that a symlink is seen as itself and skipped. A file above
    // kOdbcIniReadLimit is also left as it is. Each early return reports success, because leaving
    // a file alone is not a failure.
    struct stat status {};
    // A link or special file is the operator's arrangement: left as it is.
    if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) > kOdbcIniReadLimit) {
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read that stopped before end of file leaves the file unchanged.
    if (!in.eof() && in.fail()) {
        return true;
    }
    const std::vector<OdbcIniLine> lines = SplitOdbcIni(text);
    const int header = FindOdbcIniSection(lines, kDataSourceName);
    std::string value;
    // The Driver entry must exist and be recognised by IsSqliteDriver; a section for another
    // driver, such as PostgreSQL, is skipped.
    if (header < 0 || !OdbcIniValue(lines, header, "Driver", value) || !IsSqliteDriver(value)) {
        return true;  // not the SQLite data source setup writes
    }
    // Any NoCreat entry stops the edit. Only a value that IsOdbcIniTrue rejects, such as "0", also
    // gets a warning.
    if (OdbcIniValue(lines, header, kNoCreateKey, value)) {
        if (!IsOdbcIniTrue(value)) {
            report.Warn(path + ": " + kNoCreateKey + "=" + value +
                        " lets the SQLite driver make a new, empty " +
                        "database where the file is missing, and the gateway then refuses to start; set " +
                        kNoCreateKey + "=1");
        }
        return true;
    }
    // After the section's last entry, so comments that open the next section stay with it.
    const int end = OdbcIniSectionEnd(lines, header);
    // `after` ends up at the section's last entry line. If the section has no entries it stays at
    // the header, so the new lines go right below it.
    int after = header;
    for (int i = header + 1; i < end; ++i) {
        if (lines[static_cast<std::size_t>(i)].kind == OdbcIniLine::Kind::kEntry) {
            after = i;
        }
    }
    // The new lines end as the file's lines do: a file written on Windows keeps its CR LF.
    const std::size_t firstEnd = text.find('\n');
    const std::string lineEnd =
        firstEnd != std::string::npos && firstEnd > 0 && text[firstEnd - 1] == '\r' ? "\r\n" : "\n";
    std::string updated;
    std::size_t start = 0;
    // Copies each line together with its '\n', and appends the new lines right after line `after`.
    for (int i = 0; start < text.size(); ++i) {
        std::size_t stop = text.find('\n', start);
        stop = stop == std::string::npos ? text.size() : stop + 1;
        updated.append(text, start, stop - start);
        start = stop;
        if (i == after) {
            // When that line is the file's last and has no line end, one is added first, so "no
            // line end at the end" becomes the full text plus the entry.
            if (updated.back() != '\n') {
                updated += lineEnd;
            }
            updated += NoCreateLines(lineEnd);
        }
    }
    // The lstat result is passed along; the tests show the mode and owner survive the rewrite.
    if (!ReplaceFileContent(path, updated, status, "file", report)) {
        return false;
    }
    // Reported as created only after a successful rewrite; the tests count this exact text.
    report.Created(std::string("entry ") + kNoCreateKey + "=1 of data source \"" + kDataSourceName +
                   "\" in " + path);
    return true;
}

bool WriteDataSourceFiles(const InstancePaths& paths, SetupReport& report) {
    std::string driver = FindSqliteOdbcDriver();
    if (driver.empty()) {
        // Without a driver found, the bare library name is written, so setup can still go on.
        driver = kSqliteDriverLibrary;
        report.Warn(std::string("the SQLite3 ODBC driver (") + kSqliteDriverLibrary +
                    ", Debian package libsqliteodbc) was not found; odbcinst.ini names it without a folder");
    }
    bool ok = WriteFileIfMissing(paths.OdbcinstIni, OdbcinstIniText(driver), 0644, "file", report);
    // The call comes before `&& ok`, so a failed earlier step does not skip the later steps.
    ok = WriteFileIfMissing(paths.OdbcIni, OdbcIniText(paths.Database), 0644, "file", report) && ok;
    // Instances set up before the entry existed get it too.
    ok = AddNoCreateToOdbcIni(paths.OdbcIni, report) && ok;
    return ok;
}

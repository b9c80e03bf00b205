/*
 * Tests the ODBC file helpers: finding the driver under given library roots, updating existing
 * odbc.ini files through WriteDataSourceFiles, and leaving links and other owners' files intact.
 * When unixODBC's isql and the SQLite3 ODBC driver are installed, it also runs isql against the
 * written files. That shows the data source refuses a missing database and opens an existing one
 * in write-ahead-log mode. RunIsql and SqliteShell run isql and the sqlite3 shell as child
 * processes, and the tests that need those programs or root skip themselves otherwise.
 */
#include "tools/setup/data_source_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "testing/support/temp_home.h"

extern char** environ;

namespace fs = std::filesystem;

// The cases pass whatever multiarch name this build has: aarch64-linux-gnu is found by the
// directory scan even when it is not the build's own folder.
TEST(DataSourceFilesTest, DriverIsFoundInTheMultiarchOrPlainOdbcFolder) {
    TempHome home;
    const struct {
        const char* name;
        std::vector<std::string> files;  // below the library root
        std::string found;               // "" when none
    } cases[] = {
        {"multiarch folder",
         {"aarch64-linux-gnu/odbc/libsqlite3odbc.so"},
         "aarch64-linux-gnu/odbc/libsqlite3odbc.so"},
        {"plain odbc folder", {"odbc/libsqlite3odbc.so"}, "odbc/libsqlite3odbc.so"},
        {"the SQLite 2 driver does not count", {"x86_64-linux-gnu/odbc/libsqliteodbc.so"}, ""},
        {"no driver", {}, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own root, so files from one case cannot be found in another.
        std::string root = home.Path() + "/root" + std::to_string(++n);
        fs::create_directories(root);
        for (const std::string& file : c.files) {
            home.Write("root" + std::to_string(n) + "/" + file, "");
        }
        // The helper returns the full path under the root, or "" when no case file matches the
        // driver's exact library name.
        std::string expected = c.found.empty() ? "" : root + "/" + c.found;
        EXPECT_EQ(FindSqliteOdbcDriver({root}), expected) << c.name;
    }
}

namespace {

// Runs unixODBC's isql on the data source "Vantrell" with `sql` as its input; the environment selects
// the instance's files only (the driver manager needs HOME). The exit status, -1 when it did not run.
int RunIsql(const TempHome& home, const InstancePaths& paths, const std::string& sql_text) {
    std::string sql = home.Write("query.sql", sql_text);
    // No PATH is set, so the program is named by an absolute path.
    std::vector<std::string> env = {"HOME=" + home.Path(), "ODBCSYSINI=" + home.Path(),
                                    "ODBCINI=" + paths.OdbcIni};
    std::vector<char*> envp;
    for (std::string& e : env) {
        // e.data() gives a writable char* into strings that outlive the spawn.
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions open these files in the child only. The SQL file becomes standard input and
    // both outputs are discarded, so only the exit status counts.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, sql.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "/usr/bin/isql";
    std::string dsn = kDataSourceName;
    // -b runs isql in batch mode, so a failed statement shows up in its exit status.
    std::string batch = "-b";
    char* argv[] = {program.data(), dsn.data(), batch.data(), nullptr};
    pid_t child = 0;
    // posix_spawn does not search PATH, which matches the absolute program path.
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // When spawned is nonzero, no child was started, so -1 is returned before its pid is used.
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// What the sqlite3 shell prints for `sql` on `database`, independent of ODBC.
std::string SqliteShell(const std::string& database, const std::string& sql) {
    std::string out;
    // Collects everything the shell prints until end of file; if popen fails, "" is returned.
    // pclose waits for the shell to end.
    if (FILE* pipe = popen(("sqlite3 -batch '" + database + "' '" + sql + "'").c_str(), "r")) {
        char buffer[256];
        std::size_t got;
        while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
            out.append(buffer, got);
        }
        pclose(pipe);
    }
    return out;
}

}  // namespace

// Skipped without isql or the driver, since it needs a real connection through the driver manager.
TEST(DataSourceFilesTest, WrittenFilesReachTheDatabaseThroughTheDriverManagerAndNeverMakeIt) {
    if (access("/usr/bin/isql", X_OK) != 0 || FindSqliteOdbcDriver().empty()) {
        GTEST_SKIP() << "unixODBC's isql or the SQLite3 ODBC driver is not installed";
    }
    TempHome home;
    InstancePaths paths(home.Path());
    SetupReport report;
    ASSERT_TRUE(WriteDataSourceFiles(paths, report));

    // No database yet: the data source fails rather than make an empty one.
    EXPECT_NE(RunIsql(home, paths, "CREATE TABLE probe (n INTEGER);\n"), 0);
    EXPECT_FALSE(fs::exists(paths.Database)) << "the driver made a database of its own";

    // An empty file is an empty SQLite database, as setup would have made it.
    home.Write("vantrell.db", "");
    EXPECT_EQ(RunIsql(home, paths, "CREATE TABLE probe (n INTEGER);\n"), 0);
    // sqlite_master lists exactly the one table, proving isql reached this very file.
    EXPECT_EQ(SqliteShell(paths.Database, "SELECT name FROM sqlite_master"), "probe\n");
    // The data source names the write-ahead log, so even a connection that never asks for it uses it.
    EXPECT_EQ(SqliteShell(paths.Database, "PRAGMA journal_mode"), "wal\n");
}

// Each case rewrites odbc.ini, runs setup twice and checks the text, the mode, the warnings and
// the reports.
TEST(DataSourceFilesTest, AnOlderOdbcIniGetsNoCreatOnceAndTheRestStaysAsItWas) {
    TempHome home;
    InstancePaths paths(home.Path());
    // As setup wrote it before, with an operator's line after it.
    const std::string section =
        "[Vantrell]\n"
        "Description=Vantrell gateway database\n"
        "Driver=SQLite3\n"
        "Database=" +
        paths.Database +
        "\n"
        "# lock time-out in milliseconds while another connection writes\n"
        "Timeout=100000\n"
        "JournalMode=WAL\n"
        "SyncPragma=NORMAL\n";
    const std::string before = "# odbc.ini: the data source of this Vantrell instance.\n" + section;
    // A blank line and a comment open the next section, and there is no final line end; the
    // expected text puts the entry before that blank line.
    const std::string after_part = "\n# the reports database\n[Reports]\nDriver=SQLite3\nDatabase=/r.db";
    const std::string added =
        "# a missing database file is an error: the driver never makes a new, empty one in its place\n"
        "NoCreat=1\n";
    // Builds the CR LF form of the same text, for both the input and the expected file.
    const auto windows = [](const std::string& text) {  // the same lines ended by CR LF
        std::string out;
        for (char c : text) {
            out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        return out;
    };
    const struct {
        const char* name;
        std::string text;
        std::string expected;  // the file afterwards
        bool warned;
    } cases[] = {
        {"as setup wrote it", before, before + added, false},
        {"written on Windows", windows(before), windows(before + added), false},
        {"written on Windows, no line end at the end", windows(before.substr(0, before.size() - 1)),
         windows(before + added), false},
        {"written on Windows, another section follows", windows(before + after_part),
         windows(before + added + after_part), false},
        {"another section follows", before + after_part, before + added + after_part, false},
        {"no line end at the end", before.substr(0, before.size() - 1), before + added, false},
        {"already there", before + "nocreat = yes\n", before + "nocreat = yes\n", false},
        {"set false by hand", before + "NoCreat=0\n", before + "NoCreat=0\n", true},
        {"PostgreSQL", "[Vantrell]\nDriver=PostgreSQL Unicode\nDatabase=vantrell\n",
         "[Vantrell]\nDriver=PostgreSQL Unicode\nDatabase=vantrell\n", false},
        {"no such section", "[Reports]\nDriver=SQLite3\n", "[Reports]\nDriver=SQLite3\n", false},
    };
    // chmod to 0640 then checks that an existing file keeps its own mode instead of the 0644 used
    // for new files.
    for (const auto& c : cases) {
        home.Write("odbc.ini", c.text);
        ::chmod(paths.OdbcIni.c_str(), 0640);
        SetupReport report;
        ASSERT_TRUE(WriteDataSourceFiles(paths, report)) << c.name;
        EXPECT_EQ(TempHome::Read(paths.OdbcIni), c.expected) << c.name;
        EXPECT_EQ(fs::status(paths.OdbcIni).permissions(), fs::perms(0640)) << c.name;
        // Only a NoCreat set to a false value warns; every other case ends with no warning.
        EXPECT_EQ(report.Warnings().size(), c.warned ? 1u : 0u) << c.name;
        const bool changed = c.expected != c.text;
        // The entry is reported exactly once, and only in the cases where the file changed.
        EXPECT_EQ(std::count(report.CreatedItems().begin(), report.CreatedItems().end(),
                             "entry NoCreat=1 of data source \"Vantrell\" in " + paths.OdbcIni),
                  changed ? 1 : 0)
            << c.name;
        // A second run finds nothing to do.
        SetupReport again;
        ASSERT_TRUE(WriteDataSourceFiles(paths, again));
        EXPECT_EQ(TempHome::Read(paths.OdbcIni), c.expected) << c.name;
        EXPECT_EQ(again.CreatedItems().size(), 0u) << c.name;
        // Removing odbcinst.ini gives every case the same starting point for its first run.
        fs::remove(paths.OdbcinstIni);
    }

    // The rewritten file keeps the driver from making the missing database.
    if (access("/usr/bin/isql", X_OK) == 0 && !FindSqliteOdbcDriver().empty()) {
        home.Write("odbc.ini", before);
        SetupReport report;
        ASSERT_TRUE(WriteDataSourceFiles(paths, report));
        EXPECT_NE(RunIsql(home, paths, "CREATE TABLE probe (n INTEGER);\n"), 0);
        EXPECT_FALSE(fs::exists(paths.Database)) << "the driver made a database of its own";
    }
}

TEST(DataSourceFilesTest, AnOdbcIniThatIsALinkIsLeftAlone) {
    TempHome home;
    InstancePaths paths(home.Path());
    const std::string target = home.Write("shared/odbc.ini", "[Vantrell]\nDriver=SQLite3\nDatabase=/x.db\n");
    // The link's target has a SQLite section without NoCreat, which a regular file would get
    // added; the link and the target both stay unchanged.
    fs::create_symlink(target, paths.OdbcIni);
    SetupReport report;
    ASSERT_TRUE(WriteDataSourceFiles(paths, report));
    EXPECT_TRUE(fs::is_symlink(paths.OdbcIni));
    EXPECT_EQ(TempHome::Read(target), "[Vantrell]\nDriver=SQLite3\nDatabase=/x.db\n");
}

TEST(DataSourceFilesTest, AnOdbcIniOfAnotherOwnerKeepsItsOwnerWhenNoCreatIsAdded) {
    // chown to another user needs root, so the test skips otherwise.
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another owner";
    }
    TempHome home;
    InstancePaths paths(home.Path());
    home.Write("odbc.ini", "[Vantrell]\nDriver=SQLite3\nDatabase=" + paths.Database + "\n");
    const uid_t owner = 4321;  // the account the gateway runs as, not the one running setup
    const gid_t group = 4322;
    ASSERT_EQ(::chown(paths.OdbcIni.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(paths.OdbcIni.c_str(), 0600), 0);

    SetupReport report;
    ASSERT_TRUE(WriteDataSourceFiles(paths, report));

    // The entry has been added on a line of its own.
    EXPECT_NE(TempHome::Read(paths.OdbcIni).find("\nNoCreat=1\n"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(::stat(paths.OdbcIni.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
    // The mask 07777 keeps the set-id and sticky bits too, so the whole mode must still be 0600.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

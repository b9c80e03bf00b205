#include "tools/setup/data_source_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "testing/support/temp_home.h"

extern char** environ;

namespace fs = std::filesystem;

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
        std::string root = home.Path() + "/root" + std::to_string(++n);
        fs::create_directories(root);
        for (const std::string& file : c.files) {
            home.Write("root" + std::to_string(n) + "/" + file, "");
        }
        std::string expected = c.found.empty() ? "" : root + "/" + c.found;
        EXPECT_EQ(FindSqliteOdbcDriver({root}), expected) << c.name;
    }
}

TEST(DataSourceFilesTest, WrittenFilesReachTheDatabaseThroughTheDriverManager) {
    if (access("/usr/bin/isql", X_OK) != 0 || FindSqliteOdbcDriver().empty()) {
        GTEST_SKIP() << "unixODBC's isql or the SQLite3 ODBC driver is not installed";
    }
    TempHome home;
    InstancePaths paths(home.Path());
    SetupReport report;
    ASSERT_TRUE(WriteDataSourceFiles(paths, report));

    // isql reads the SQL from its standard input; the environment selects the instance's files only
    // (the driver manager needs HOME).
    std::string sql = home.Write("query.sql", "CREATE TABLE probe (n INTEGER);\n");
    std::vector<std::string> env = {"HOME=" + home.Path(), "ODBCSYSINI=" + home.Path(),
                                    "ODBCINI=" + paths.OdbcIni};
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, sql.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "/usr/bin/isql";
    std::string dsn = kDataSourceName;
    std::string batch = "-b";
    char* argv[] = {program.data(), dsn.data(), batch.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::exists(paths.Database)) << "the driver opened the instance's vantrell.db";
    // The data source names the write-ahead log, so even a connection that never asks for it uses it.
    std::string mode;
    if (FILE* pipe = popen(("sqlite3 -batch '" + paths.Database + "' 'PRAGMA journal_mode'").c_str(), "r")) {
        char buffer[64];
        std::size_t got;
        while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
            mode.append(buffer, got);
        }
        pclose(pipe);
    }
    EXPECT_EQ(mode, "wal\n");
}

// setup_admin_login_test.cpp: vantrell-setup --admin-login stores the administrator row with the
// password read from standard input, scrambled, and refuses an empty password.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <string>

#include "testing/support/temp_home.h"

namespace {

// Runs the program through the shell with `input` on its standard input; the exit code. The SQLite
// ODBC driver leaks what it reads from odbc.ini when the program connects by data-source name; the
// sanitizer build's leak checker is told so through a suppressions file (and unwinds the slow way, as
// the driver's frames have no frame pointers). ODBC paths this test process set for an earlier
// instance are not passed on: the program finds its data source through --home.
int RunWithInput(const TempHome& home, const std::string& args, const std::string& input) {
    const std::string suppressions = home.Write("lsan.supp", "leak:libsqlite3odbc.so\n");
    const std::string command =
        "env -u ODBCINI -u ODBCSYSINI ASAN_OPTIONS=\"$ASAN_OPTIONS:fast_unwind_on_malloc=0\" "
        "LSAN_OPTIONS=suppressions='" +
        suppressions + "' '" + std::string(VANTRELL_SETUP_PROGRAM) + "' " + args + " >/dev/null 2>&1";
    FILE* pipe = popen(command.c_str(), "w");
    if (pipe == nullptr) {
        return -1;
    }
    std::fwrite(input.data(), 1, input.size(), pipe);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Query(const std::string& database, const std::string& sql) {
    FILE* pipe = popen(("sqlite3 '" + database + "' \"" + sql + "\"").c_str(), "r");
    std::string out;
    char buffer[512];
    size_t n = 0;
    while (pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return out;
}

TEST(SetupAdminLoginTest, StoresTheAdministratorScrambledAndRefusesAnEmptyPassword) {
    TempHome home;
    const std::string args = "--home '" + home.Path() + "' --libdir /opt/vantrell/lib --admin-login chief";
    ASSERT_EQ(RunWithInput(home, args, "Boss2026\n"), 0);
    const std::string database = home.Path() + "/vantrell.db";
    EXPECT_EQ(Query(database, "SELECT UserId, IsAdmin FROM Administrators"), "chief|1\n");
    const std::string stored = Query(database, "SELECT Passwd FROM Administrators");
    EXPECT_EQ(stored.find("Boss2026"), std::string::npos);
    EXPECT_FALSE(stored.empty());

    EXPECT_NE(RunWithInput(home, args, "\n"), 0);
    EXPECT_NE(RunWithInput(home, "--home '" + home.Path() + "' --libdir /opt/vantrell/lib --admin-login ''",
                           "pw\n"),
              0);
    EXPECT_EQ(Query(database, "SELECT Passwd FROM Administrators WHERE IsAdmin = 1"), stored);

    // What the login box could never take back replaces nothing.
    const struct {
        const char* name;
        const char* login;
        const char* password;
    } refused[] = {
        {"password of 16 characters", "chief", "Sixteen-chars-12\n"},
        {"password of 17 characters", "chief", "Seventeen-chars-1\n"},
        {"login outside the character set", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "pw\n"},
        {"password outside the character set", "chief", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\n"},
    };
    for (const auto& c : refused) {
        EXPECT_NE(RunWithInput(home,
                               "--home '" + home.Path() + "' --libdir /opt/vantrell/lib --admin-login '" +
                                   c.login + "'",
                               c.password),
                  0)
            << c.name;
    }
    EXPECT_EQ(Query(database, "SELECT Passwd FROM Administrators WHERE IsAdmin = 1"), stored);

    ASSERT_EQ(RunWithInput(home, "--home '" + home.Path() + "' --libdir /opt/vantrell/lib --admin-login boss",
                           "other\r\n"),
              0);
    EXPECT_EQ(Query(database, "SELECT UserId FROM Administrators WHERE IsAdmin = 1"), "boss\n");
}

}  // namespace

/*
 * Tests ProgramLauncher with small shell scripts written to a temporary home. It covers refused
 * paths, literal arguments and exit codes, the signal state a child starts with, and the reaping
 * of detached programs.
 */
#include "platform/program_launcher.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <filesystem>

#include "testing/support/temp_home.h"

namespace {
// Mode 0644 gives a script that exists but cannot be executed.
std::string Script(const TempHome& home, const std::string& name, const std::string& body,
                   mode_t mode = 0755) {
    std::string path = home.Write(name, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), mode);
    return path;
}
}  // namespace

TEST(ProgramLauncherTest, RefusesAnythingButAnAbsoluteExecutableRegularFile) {
    TempHome home;
    const std::string plain = Script(home, "plain.sh", "exit 0", 0644);
    std::filesystem::create_directories(home.Path() + "/folder");
    const struct {
        const char* name;
        std::string path;
        std::string reason_start;
    } cases[] = {
        {"relative path", "bin/true", "not an absolute path"},
        {"empty", "", "not an absolute path"},
        {"missing", home.Path() + "/missing", "not found"},
        {"folder", home.Path() + "/folder", "not a regular file"},
        {"not executable", plain, "not executable"},
        {"shell words", "/bin/sh -c 'touch x'", "not found"},
    };
    for (const auto& c : cases) {
        // rfind at position 0 checks that the reason begins with the expected text, since "not
        // found" is followed by the system error. The shell-words path begins with '/', so it
        // passes the first check and fails as a file that does not exist.
        EXPECT_EQ(ProgramLauncher::CheckProgram(c.path).rfind(c.reason_start, 0), 0u) << c.name;
        int code = -1;
        std::string error;
        EXPECT_FALSE(ProgramLauncher::RunAndWait(c.path, {}, code, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(ProgramLauncherTest, PassesArgumentsLiterallyAndReturnsTheExitCode) {
    TempHome home;
    const std::string marker = home.Path() + "/marker";
    // The script writes $0 and each argument to args, each followed by '|'. "; touch marker" must
    // arrive as one literal argument; run by a shell, it would have created marker.
    const std::string program =
        Script(home, "args.sh", "printf '%s|' \"$0\" \"$@\" > \"" + home.Path() + "/args\"; exit 3");
    int code = -1;
    std::string error;
    ASSERT_TRUE(ProgramLauncher::RunAndWait(program, {program, "a b", "; touch " + marker}, code, error))
        << error;
    EXPECT_EQ(code, 3);
    EXPECT_EQ(TempHome::Read(home.Path() + "/args"), program + "|a b|; touch " + marker + "|");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ProgramLauncherTest, ProgramsStartWithDefaultSignalsWhateverTheCallerBlocksOrIgnores) {
    TempHome home;
    const std::string out = home.Path() + "/signals";
    const std::string program =
        // exec: the process that reads its own status is the one started, not a shell waiting for it.
        Script(home, "signals.sh", "exec grep -E '^(SigBlk|SigIgn):' /proc/self/status > \"" + out + "\"");
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigset_t old_mask;
    // Both changes are undone before any assertion can end the test, so later tests keep the
    // normal mask and handlers.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &old_mask), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_action {};
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &old_action), 0);
    int code = -1;
    std::string error;
    const bool ran = ProgramLauncher::RunAndWait(program, {}, code, error);
    sigaction(SIGHUP, &old_action, nullptr);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ASSERT_TRUE(ran) << error;
    const std::string text = TempHome::Read(out);
    unsigned long long mask = ~0ULL;
    unsigned long long ignored = ~0ULL;
    // SigBlk and SigIgn are hex masks in which signal n is bit n - 1. The blocked mask must be
    // empty, and none of the three signals may stay ignored.
    ASSERT_EQ(std::sscanf(text.c_str(), "SigBlk: %llx SigIgn: %llx", &mask, &ignored), 2) << text;
    EXPECT_EQ(mask, 0u) << text;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EQ(ignored & (1ULL << (signal - 1)), 0u) << "signal " << signal << ": " << text;
    }
}

TEST(ProgramLauncherTest, AProgramNobodyWaitsForIsReapedWhenItEnds) {
    TempHome home;
    const std::string program = Script(home, "quick.sh", "exit 0");
    pid_t pid = 0;
    std::string error;
    ASSERT_TRUE(ProgramLauncher::StartDetached(program, {}, "", pid, error)) << error;
    EXPECT_TRUE(error.empty()) << error;
    // Gone from the process table once reaped; a zombie would stay there.
    const std::string entry = "/proc/" + std::to_string(pid);
    // Polls for at most 500 × 10 ms = 5 s; on failure the stat file is printed to show the process
    // state.
    for (int look = 0; look < 500 && std::filesystem::exists(entry); ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(std::filesystem::exists(entry)) << TempHome::Read(entry + "/stat");
}

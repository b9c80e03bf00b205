// Runs the vantrell-setup program itself, as run.sh and an installer do.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/support/temp_home.h"

// The current environment is passed to every spawned child, so a VANTRELL_HOME set by TempHome
// reaches the program.
extern char** environ;

namespace {

struct Outcome {
    // Stays -1 when the pipe, the spawn or the wait fails, or when the child did not exit
    // normally.
    int exitCode = -1;
    std::string output;  // standard output and error together
};

// Runs the program with `args` and the current environment; its output is read until it ends.
Outcome RunProgram(const std::vector<std::string>& args) {
    Outcome outcome;
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 actions give the child fresh
    // descriptors 1 and 2, which do not carry that flag.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    std::vector<char*> argv;
    std::string program = VANTRELL_SETUP_PROGRAM;
    argv.push_back(program.data());
    // posix_spawn takes non-const char pointers, so the arguments are copied into strings that
    // live until the call has returned.
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end before reading. Otherwise read would never see end of file,
    // because a writer would still be open.
    close(pipeFds[1]);
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
            outcome.output.append(buffer, static_cast<size_t>(n));
        }
        int status = 0;
        // The child is reaped only after its output has ended, so a child that fills the pipe
        // cannot block while nobody reads.
        if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
            outcome.exitCode = WEXITSTATUS(status);
        }
    }
    close(pipeFds[0]);
    return outcome;
}

}  // namespace

TEST(SetupToolTest, SetsUpTheInstanceOfVantrellHomeAndKeepsItOnTheSecondRun) {
    TempHome home;  // VANTRELL_HOME, which the child inherits
    // No --home is given, so the program takes its folder from the inherited VANTRELL_HOME.
    Outcome first = RunProgram({"--libdir", "/opt/vantrell/lib"});
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("created:"), std::string::npos) << first.output;
    std::string registry = TempHome::Read(home.Path() + "/registry.reg");
    EXPECT_NE(registry.find("\"DLLLocation\"=\"/opt/vantrell/lib/Kestlebury.so\""), std::string::npos)
        << registry;

    Outcome second = RunProgram({"--home", home.Path(), "--libdir", "/opt/vantrell/lib"});
    ASSERT_EQ(second.exitCode, 0) << second.output;
    // The second run over the same folder must write no registry value and must leave registry.reg
    // byte for byte as the first run left it.
    EXPECT_NE(second.output.find("registry: 0 values written"), std::string::npos) << second.output;
    EXPECT_EQ(TempHome::Read(home.Path() + "/registry.reg"), registry);
}

TEST(SetupToolTest, DefaultLibraryFolderIsLibBesideTheProgramsFolder) {
    TempHome home;
    Outcome outcome = RunProgram({"--home", home.Path() + "/instance"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    std::string bin = VANTRELL_SETUP_PROGRAM;
    bin = bin.substr(0, bin.rfind('/'));
    // Example: a program at ".../build/bin/vantrell-setup" gives the folder ".../build/bin" and
    // the expected library folder ".../build/lib".
    std::string lib = bin.substr(0, bin.rfind('/')) + "/lib";
    std::string registry = TempHome::Read(home.Path() + "/instance/registry.reg");
    EXPECT_NE(registry.find("\"" + lib + "/Tolvarn.so\""), std::string::npos) << registry;
}

TEST(SetupToolTest, UnknownArgumentIsAUsageErrorThatChangesNothing) {
    TempHome home;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--hmoe", home.Path()}, std::vector<std::string>{"--home"}}) {
        Outcome outcome = RunProgram(args);
        EXPECT_EQ(outcome.exitCode, 2) << outcome.output;
        EXPECT_NE(outcome.output.find("usage:"), std::string::npos);
    }
    // No registry text may appear in the folder, because the program stopped before any setup step
    // ran.
    EXPECT_TRUE(TempHome::Read(home.Path() + "/registry.reg").empty());
}

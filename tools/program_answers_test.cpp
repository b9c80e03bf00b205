// Every program of the build as a user meets it: --help, a wrong argument, no display, no instance.
// The programs run as they are built, in folders of their own, with their output read back.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/support/child_process.h"
#include "testing/support/instance_paths.h"
#include "testing/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// These three variables are set to empty values so the programs find no display. The tests add
// them to the environment of every run that must have no display.
const std::vector<std::string> kNoDisplay{"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};

struct Answer {
    // Because the code is -1 on a crash or hang, the tests' EXPECT_GT(exit_code, 0) tells a
    // refusal apart from a crash.
    int exit_code = -1;  // -1: ended by a signal (a crash) or still running after the limit
    std::string output;  // standard output and error together
};

// Runs `program` with `args` until it ends, at most 30 seconds.
Answer RunProgram(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env = {}) {
    // argv[0] is the full path below kBinDir, so the program that runs is the built one, not one
    // found on PATH.
    std::vector<std::string> argv{kBinDir + "/" + program};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child(argv, env);
    Answer answer;
    if (!child.Started()) {
        answer.output = "not started";
        return answer;
    }
    child.AwaitOutput("\x01 never printed \x01", 30s);  // returns as soon as the program closes its output
    child.Signal(SIGKILL);                              // one that still runs has hung
    // The exit code and the output are read only after Wait. By then the process has ended, so the
    // captured output is complete.
    answer.exit_code = child.Wait();
    answer.output = child.Output();
    return answer;
}

std::string Lower(std::string text) {
    // Each char is cast to unsigned char before std::tolower, because a negative char value is
    // undefined for it. This matters for non-ASCII bytes in the output.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The programs this build put into its bin folder, by name.
std::vector<std::string> BuiltPrograms() {
    // Only regular files whose owner-execute bit stat reports are listed. They are sorted so that
    // failures come in the same order on every run.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kBinDir)) {
        struct stat status {};
        if (entry.is_regular_file() && ::stat(entry.path().c_str(), &status) == 0 &&
            (status.st_mode & S_IXUSR)) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool IsEmptyFolder(const std::string& folder) {
    // This is false for a folder that is missing, so a deleted home fails the check too, not only
    // one that was written into.
    return fs::is_directory(folder) && fs::is_empty(folder);
}

}  // namespace

TEST(ProgramAnswersTest, EveryProgramAnswersHelpWithItsUsageAndNamesAWrongArgument) {
    // The expected list only proves those programs are present. Every other executable in the bin
    // folder is also asked for help and given a wrong argument.
    TempHome nowhere;  // no instance, no display: --help must need neither
    const std::vector<std::string> programs = BuiltPrograms();
    for (const char* expected : {"vantrell", "pendlewick", "vantrell-setup", "vantrell-reg",
                                 "vantrell-queue-sms", "vantrell-simulator-peer", "vantrell-fake-modem"}) {
        EXPECT_NE(std::find(programs.begin(), programs.end(), expected), programs.end()) << expected;
    }
    std::vector<std::string> env = kNoDisplay;
    env.push_back("VANTRELL_HOME=" + nowhere.Path());
    for (const std::string& program : programs) {
        const Answer help = RunProgram(program, {"--help"}, env);
        EXPECT_EQ(help.exit_code, 0) << program << ":\n" << help.output;
        // The output is lowercased first, so both "Usage: vantrell-reg" and "usage: vantrell-reg"
        // pass.
        EXPECT_TRUE(Contains(Lower(help.output), "usage: " + program)) << program << ":\n" << help.output;

        const Answer wrong = RunProgram(program, {"--no-such-option"}, env);
        // The check is greater than 0 and not just non-zero, so a crash (-1) fails here. The
        // output must also name the rejected option.
        EXPECT_GT(wrong.exit_code, 0) << program << ":\n" << wrong.output;
        EXPECT_TRUE(Contains(wrong.output, "--no-such-option")) << program << ":\n" << wrong.output;
    }
    // Every run pointed VANTRELL_HOME at this folder, so an empty folder proves neither --help nor
    // a wrong option made an instance or any file.
    EXPECT_TRUE(IsEmptyFolder(nowhere.Path())) << "asking for help or a wrong argument wrote nothing";
}

TEST(ProgramAnswersTest, WindowProgramsWithoutADisplaySaySoAndHowToRunWithoutOne) {
    TempHome home;
    const struct {
        const char* program;
        const char* instead;  // how to run without a display
    } cases[] = {
        {"vantrell", "--headless"},
        {"pendlewick", "xvfb-run"},
    };
    for (const auto& c : cases) {
        // This runs with no arguments and with kNoDisplay only. The expected output must say "no
        // display", give the way to run without one, and must not contain "Reinstalling".
        const Answer answer = RunProgram(c.program, {}, kNoDisplay);
        EXPECT_GT(answer.exit_code, 0) << c.program << " (not a crash):\n" << answer.output;
        EXPECT_TRUE(Contains(answer.output, "no display")) << c.program << ":\n" << answer.output;
        EXPECT_TRUE(Contains(answer.output, c.instead)) << c.program << ":\n" << answer.output;
        EXPECT_FALSE(Contains(answer.output, "Reinstalling")) << c.program << ":\n" << answer.output;
    }
}

// A folder that holds no instance (a typo, an unset variable) is named with the way to make one, and
// nothing is written there: only vantrell-setup makes instances.
TEST(ProgramAnswersTest, AFolderWithoutAnInstanceIsNamedAndNothingIsWrittenThere) {
    TempHome empty;
    // The typo folder is never made. Each case checks that the program did not make it either.
    const std::string typo = empty.Path() + "/typo";
    const std::string key = kRoot + "\\System";
    const struct {
        const char* name;
        const char* program;
        std::vector<std::string> args;
        std::vector<std::string> env;
        // The test maps "typo" to the typo path and any other non-empty value to the empty home.
        // "" means no folder is named and the answer must point at VANTRELL_HOME instead.
        const char* folder;  // the folder the answer names, "" for an empty --home
    } cases[] = {
        {"reg writes",
         "vantrell-reg",
         {"--home", typo, "set-string", key, "Administrator", "a@b"},
         {},
         "typo"},
        {"reg reads",
         "vantrell-reg",
         {"get", key, "Administrator"},
         {"VANTRELL_HOME=" + empty.Path()},
         "home"},
        {"reg with an unset variable", "vantrell-reg", {"--home", "", "get", key, "Administrator"}, {}, ""},
        {"queue-sms", "vantrell-queue-sms", {"--home", typo, "+15550100002", "--", "hello"}, {}, "typo"},
        {"queue-sms with an unset variable",
         "vantrell-queue-sms",
         {"--home", "", "+15550100002", "--", "hi"},
         {},
         ""},
        {"headless host", "vantrell", {"--headless"}, {"VANTRELL_HOME=" + empty.Path()}, "home"},
        {"wizard", "pendlewick", {}, {"VANTRELL_HOME=" + empty.Path(), "QT_QPA_PLATFORM=offscreen"}, "home"},
        {"fake modem on a COM port",
         "vantrell-fake-modem",
         {"--com", "3"},
         {"VANTRELL_HOME=" + typo},
         "typo"},
    };
    for (const auto& c : cases) {
        const Answer answer = RunProgram(c.program, c.args, c.env);
        EXPECT_GT(answer.exit_code, 0) << c.name << ":\n" << answer.output;
        // For example, "reg reads" has folder "home", so it expects "no instance at <empty home>"
        // and "vantrell-setup --home <empty home>".
        const std::string folder = std::string(c.folder) == "typo" ? typo : empty.Path();
        if (*c.folder != '\0') {
            EXPECT_TRUE(Contains(answer.output, "no instance at " + folder)) << c.name << ":\n"
                                                                             << answer.output;
            EXPECT_TRUE(Contains(answer.output, "vantrell-setup --home " + folder)) << c.name << ":\n"
                                                                                    << answer.output;
        } else {
            EXPECT_TRUE(Contains(answer.output, "VANTRELL_HOME")) << c.name << ":\n" << answer.output;
        }
        // The first newline must be the last character, so the answer is a single line ending in a
        // newline.
        EXPECT_EQ(answer.output.find('\n'), answer.output.size() - 1) << c.name << ": one line\n"
                                                                      << answer.output;
        // These checks run after every case, so each program is held separately to writing
        // nothing.
        EXPECT_FALSE(fs::exists(typo)) << c.name;
        EXPECT_TRUE(IsEmptyFolder(empty.Path())) << c.name;
    }
    // vantrell-setup is run with an empty --home and no environment list. It must exit 2 and name
    // VANTRELL_HOME.
    const Answer setup = RunProgram("vantrell-setup", {"--home", ""});
    EXPECT_EQ(setup.exit_code, 2) << setup.output;
    EXPECT_TRUE(Contains(setup.output, "VANTRELL_HOME")) << setup.output;
}

TEST(ProgramAnswersTest, AnInstanceMadeBySetupIsWrittenByTheTools) {
    TempHome home;
    // The value is written through --home and read through VANTRELL_HOME, so both ways of naming
    // the instance must reach the same registry.
    ASSERT_EQ(RunProgram("vantrell-setup", {"--home", home.Path()}).exit_code, 0);
    const std::string key = kRoot + "\\System";
    const Answer set =
        RunProgram("vantrell-reg", {"--home", home.Path(), "set-string", key, "Administrator", "ops@ex"});
    EXPECT_EQ(set.exit_code, 0) << set.output;
    const Answer get =
        RunProgram("vantrell-reg", {"get", key, "Administrator"}, {"VANTRELL_HOME=" + home.Path()});
    EXPECT_EQ(get.output, "ops@ex\n");
    const Answer queued =
        RunProgram("vantrell-queue-sms", {"--home", home.Path(), "+15550100002", "--", "hello"});
    EXPECT_EQ(queued.exit_code, 0) << queued.output;
    // vantrell-queue-sms prints where it wrote the message, and that must lie below the instance's
    // spool/Kestlebury/SMS.
    EXPECT_TRUE(Contains(queued.output, home.Path() + "/spool/Kestlebury/SMS")) << queued.output;
}

// The queuing tool says in the system's words why it could not write its file. Root writes anywhere,
// so the folder is made unusable in ways that stop root too.
TEST(ProgramAnswersTest, TheQueuingToolSaysWhyItCannotWriteItsFile) {
    TempHome home;
    ASSERT_EQ(RunProgram("vantrell-setup", {"--home", home.Path()}).exit_code, 0);
    // The cases array holds only paths and expected texts. The spool is made unusable after it is
    // built, just before the runs.
    const std::string spool = home.Path() + "/spool/Kestlebury";
    const std::string file = home.Write("not-a-folder", "x");
    const struct {
        const char* name;
        std::vector<std::string> where;
        std::string folder;
        std::string why;
    } cases[] = {
        {"the spool folder is a file", {"--home", home.Path()}, spool, "Not a directory (20)"},
        {"a folder that is a file", {"--folder", file}, file, "Not a directory (20)"},
        {"a folder that does not exist",
         {"--folder", home.Path() + "/none"},
         home.Path() + "/none",
         "No such file or directory (2)"},
    };
    // The real spool is moved aside and a plain file takes its name. The --home case then meets a
    // file where its folder should be, which root cannot write into either.
    fs::rename(spool, home.Path() + "/spool/Kestlebury.away");
    home.Write("spool/Kestlebury", "x");
    for (const auto& c : cases) {
        std::vector<std::string> args = c.where;
        args.insert(args.end(), {"+15550100002", "--", "hello"});
        const Answer queued = RunProgram("vantrell-queue-sms", args);
        EXPECT_EQ(queued.exit_code, 1) << c.name << ": " << queued.output;
        // The whole output is compared: the program name, the folder, the system's message and, in
        // parentheses, its number, on one line.
        EXPECT_EQ(queued.output,
                  "vantrell-queue-sms: cannot create a message file in " + c.folder + ": " + c.why + "\n")
            << c.name;
    }
}

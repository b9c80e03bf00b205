#include "platform/program_launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testing/support/temp_home.h"

namespace {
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

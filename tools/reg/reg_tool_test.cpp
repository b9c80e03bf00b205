/*
 * Tests the registry command-line tool end to end by running it as a child process and checking
 * its exit status, standard output and standard error against what the registry library reads and
 * writes in the same temporary home. The fixture's Run forks, points the child's three standard
 * streams at files inside the temporary home, execs the tool and reads the files back once the
 * child has ended. SetUp writes an empty registry.reg first, so the home counts as an instance.
 * The tests cover values passing between tool and library, protected values that stay hidden,
 * export and import between two homes, argument errors, a damaged key line and a folder that holds
 * no instance.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/protected_value.h"
#include "platform/registry_store.h"
#include "testing/support/temp_home.h"

namespace {

// The key path most tests use. Backslashes separate key names, so "keys" on its parent lists just
// "System".
constexpr const char* kSystem = "SOFTWARE\\Dunmarrow\\Vantrell\\System";

// The result of one run. exitCode stays -1 when the child could not be waited for or did not exit
// normally, for example when a signal killed it.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class RegToolTest : public ::testing::Test {
protected:
    // Runs vantrell-reg with `args`, feeding `input` on standard input.
    Outcome Run(const std::vector<std::string>& args, const std::string& input = "") {
        // The input is written to a file first so that the child's standard input can be that
        // file. The two output paths are only named here; the child creates or truncates them, so
        // each run starts with empty captures.
        std::string inPath = m_Home.Write("tool.in", input);
        std::string outPath = m_Home.File("tool.out");
        std::string errPath = m_Home.File("tool.err");
        // The child only rewires its descriptors and calls execv. If execv returns, _exit(127)
        // ends the child at once, without the atexit handlers or stdio flushing it inherited from
        // the test process.
        pid_t pid = fork();
        if (pid == 0) {
            int in = open(inPath.c_str(), O_RDONLY);
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // dup2 onto descriptors 0, 1 and 2 makes the tool read the input file and write into
            // the two capture files.
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv;
            // execv takes char* const[], hence the const_casts. The strings stay alive in `args`
            // until execv replaces the process.
            argv.push_back(const_cast<char*>(VANTRELL_REG_PROGRAM));
            for (const auto& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            // execv needs the argument array to end with a null pointer.
            argv.push_back(nullptr);
            execv(VANTRELL_REG_PROGRAM, argv.data());
            _exit(127);
        }
        Outcome outcome;
        int status = 0;
        // The exit code is only recorded for a normal exit. A failed fork (pid -1) or a signal
        // leaves -1, but the capture files are still read.
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
            outcome.exitCode = WEXITSTATUS(status);
        }
        // The files are read only after waitpid has returned, so the child's output is complete.
        outcome.out = TempHome::Read(outPath);
        outcome.err = TempHome::Read(errPath);
        return outcome;
    }
    // The tool writes only into a folder that holds an instance: its registry file marks one.
    void SetUp() override { m_Home.Write("registry.reg", ""); }

    // The temporary instance folder. It holds registry.reg and the capture files of every run.
    TempHome m_Home;
};

// Values written by either side are read by the other. Names match regardless of case:
// "administrator" finds "Administrator", and "FAILURELIMIT" finds "FailureLimit".
TEST_F(RegToolTest, ValuesSetByTheToolAreReadByTheLibraryAndBack) {
    EXPECT_EQ(Run({"set-string", kSystem, "Administrator", "ops@example.org"}).exitCode, 0);
    // The hexadecimal form is accepted: "0x19" is stored as the number 25, as the check on
    // value.number shows.
    EXPECT_EQ(Run({"set-dword", kSystem, "SmtpPort", "0x19"}).exitCode, 0);
    RegistryValue value;
    ASSERT_EQ(RegistryStore::ReadValue(kSystem, "administrator", value), kRegistrySuccess);
    EXPECT_EQ(value.data, "ops@example.org");
    ASSERT_EQ(RegistryStore::ReadValue(kSystem, "SmtpPort", value), kRegistrySuccess);
    EXPECT_EQ(value.number, 25u);

    ASSERT_EQ(RegistryStore::WriteDword(kSystem, "FailureLimit", 3), kRegistrySuccess);
    EXPECT_EQ(Run({"get", kSystem, "FAILURELIMIT"}).out, "3\n");
    // keys prints the names of the subkeys one per line, without the parent's path.
    EXPECT_EQ(Run({"keys", "SOFTWARE\\Dunmarrow\\Vantrell"}).out, "System\n");
    // values prints name, type and data separated by tabs, one value per line, in the order the
    // values were written.
    EXPECT_EQ(Run({"values", kSystem}).out,
              "Administrator\tstring\tops@example.org\nSmtpPort\tdword\t25\nFailureLimit\tdword\t3\n");
    // "--" ends option parsing, so "--reveal" is stored as data instead of being taken for the
    // option of get.
    EXPECT_EQ(Run({"set-string", "--", kSystem, "Flag", "--reveal"}).exitCode, 0);
    EXPECT_EQ(Run({"get", kSystem, "Flag"}).out, "--reveal\n");
    EXPECT_EQ(Run({"delete-value", kSystem, "SmtpPort"}).exitCode, 0);
    // Once delete-value has run, the library reports kRegistryNotFound rather than an empty value.
    EXPECT_EQ(RegistryStore::ReadValue(kSystem, "SmtpPort", value), kRegistryNotFound);
}

TEST_F(RegToolTest, ProtectedValuesStayHiddenUnlessRevealed) {
    // "-" makes set-protected read the secret from standard input. The trailing newline of
    // "quilt\n" is not stored, as the UnprotectValue check below shows.
    EXPECT_EQ(Run({"--home", m_Home.Path(), "set-protected", kSystem, "DBPass", "-"}, "quilt\n").exitCode, 0);
    Outcome shown = Run({"get", kSystem, "DBPass"});
    // rfind with position 0 returning 0 means the printed text starts with "prot1:", the protected
    // form.
    EXPECT_EQ(shown.out.rfind("prot1:", 0), 0u);
    EXPECT_EQ(shown.out.find("quilt"), std::string::npos);
    EXPECT_EQ(Run({"values", kSystem}).out.find("quilt"), std::string::npos);
    EXPECT_EQ(Run({"export"}).out.find("quilt"), std::string::npos);
    // Only get --reveal prints the plain text, and it matches what UnprotectValue returns from the
    // library.
    EXPECT_EQ(Run({"get", "--reveal", kSystem, "DBPass"}).out, "quilt\n");
    RegistryValue value;
    ASSERT_EQ(RegistryStore::ReadValue(kSystem, "DBPass", value), kRegistrySuccess);
    EXPECT_EQ(UnprotectValue(value.data), "quilt");
}

TEST_F(RegToolTest, ExportedTextImportsIntoAnotherInstance) {
    ASSERT_EQ(RegistryStore::CreateKey(kSystem), kRegistrySuccess);
    // The name contains a newline, and the data contains a quote, a backslash and a NUL. The
    // explicit length 6 keeps the trailing NUL, so export and import must escape and restore all
    // of them exactly.
    ASSERT_EQ(RegistryStore::WriteString(kSystem, "Odd\nName", std::string("a\"b\\c\0", 6)),
              kRegistrySuccess);
    Outcome exported = Run({"export", "SOFTWARE"});
    ASSERT_EQ(exported.exitCode, 0);
    TempHome other;
    // The second home needs its own registry.reg to count as an instance; otherwise the tool
    // refuses --home for it.
    other.Write("registry.reg", "");
    std::string file = other.Write("in.reg", exported.out);
    EXPECT_EQ(Run({"--home", other.Path(), "import", file}).exitCode, 0);
    RegistryValue value;
    ASSERT_EQ(RegistryStore::ReadValue(kSystem, "odd\nname", value), kRegistrySuccess);
    EXPECT_EQ(value.data, std::string("a\"b\\c\0", 6));
}

// Usage errors exit with 2 and print the usage line after the message; failures while running exit
// with 1.
TEST_F(RegToolTest, BadArgumentsPrintUsageAndFailures) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* err;
    } cases[] = {
        {"no command", {}, 2, "vantrell-reg: no command given\nusage: vantrell-reg"},
        {"unknown command",
         {"frobnicate"},
         2,
         "vantrell-reg: unknown command \"frobnicate\"\nusage: vantrell-reg"},
        {"missing argument",
         {"get", kSystem},
         2,
         "vantrell-reg: get takes 2 argument(s), 1 given\nusage: vantrell-reg"},
        {"unknown option",
         {"--verbose", "keys", ""},
         2,
         "vantrell-reg: unknown option \"--verbose\"\nusage: vantrell-reg"},
        {"home without folder", {"--home"}, 2, "vantrell-reg: --home needs a folder\nusage: vantrell-reg"},
        {"number too large", {"set-dword", kSystem, "x", "4294967296"}, 2, "not a 32-bit number"},
        {"negative number", {"set-dword", kSystem, "x", "-1"}, 2, "not a 32-bit number"},
        {"missing key", {"keys", "SOFTWARE\\None"}, 1, "not found (2)"},
        {"bad import", {"import", "-"}, 1, "line 1"},
    };
    for (const auto& c : cases) {
        // Every case gets "garbage\n" on standard input; only the import case reads it. The error
        // text is checked as a substring.
        Outcome outcome = Run(c.args, "garbage\n");
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.name;
        EXPECT_NE(outcome.err.find(c.err), std::string::npos) << c.name << ": " << outcome.err;
    }
}

TEST_F(RegToolTest, SettingAValueBesideADamagedKeyLineLosesNoLine) {
    const std::string damaged =
        "Windows Registry Editor Version 5.00\n\n"
        "[SOFTWARE\\Dunmarrow\\Vantrell\\System\n"
        "\"Administrator\"=\"ops@example.org\"\n"
        "\"LogDir\"=\"/var/lib/vantrell/logs\"\n"
        "\"DBPass\"=\"prot1:c2VjcmV0\"\n"
        "\"RequestSpoolDir\"=\"/var/lib/vantrell/spool/request\"\n";
    // Replaces the empty registry.reg that SetUp wrote.
    m_Home.Write("registry.reg", damaged);
    Outcome set = Run({"set-dword", kSystem, "SmtpPort", "25"});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    for (const char* line : {"line 3:", "line 4:", "line 5:", "line 6:", "line 7:"}) {
        EXPECT_NE(set.err.find(line), std::string::npos) << line << " missing from: " << set.err;
    }
    std::string file = TempHome::Read(RegistryStore::FilePath());
    // Everything from '[' to the end must appear contiguous and unchanged. The new value is stored
    // as eight hexadecimal digits: 25 becomes dword:00000019.
    EXPECT_NE(file.find(damaged.substr(damaged.find('['))), std::string::npos) << file;
    EXPECT_NE(file.find("\"SmtpPort\"=dword:00000019"), std::string::npos) << file;
}

// A mistyped --home must not become a new instance: the tool names the folder and writes nothing there.
TEST_F(RegToolTest, AFolderWithoutAnInstanceIsRefusedForReadingAndWriting) {
    // A folder under the home that does not exist.
    const std::string typo = m_Home.Path() + "/typo";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"set-string", kSystem, "Administrator", "x"},
          std::vector<std::string>{"set-protected", kSystem, "DBPass", "x"},
          std::vector<std::string>{"create", kSystem}, std::vector<std::string>{"import", "-"},
          std::vector<std::string>{"ensure-key"},
          std::vector<std::string>{"get", kSystem, "Administrator"}}) {
        std::vector<std::string> with_home{"--home", typo};
        with_home.insert(with_home.end(), args.begin(), args.end());
        // The input is a key line, so that import would have something to write.
        Outcome outcome = Run(with_home, "[SOFTWARE\\X]\n");
        EXPECT_EQ(outcome.exitCode, 1) << args[0];
        EXPECT_EQ(outcome.err,
                  "vantrell-reg: no instance at " + typo +
                      " (it holds no registry.reg); run `vantrell-setup --home " + typo +
                      "` to make one there, or set VANTRELL_HOME to the folder of an existing one\n")
            << args[0];
        // The folder is not created, whether the command reads or writes.
        EXPECT_FALSE(std::filesystem::exists(typo)) << args[0];
    }
}

}  // namespace

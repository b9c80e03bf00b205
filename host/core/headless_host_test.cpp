// The headless host as a whole: set up a fresh instance, list the two test plug-ins, run
// "vantrell --headless", watch its notices, stop it with SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "host/core/host_test_support.h"
#include "testing/support/temp_home.h"

extern char** environ;

namespace {

const std::string kHost = std::string(VANTRELL_BIN_DIR) + "/vantrell";
const std::string kSetup = std::string(VANTRELL_BIN_DIR) + "/vantrell-setup";

// A child process with its standard output (and error) read through a pipe.
class HostProcess {
public:
    HostProcess(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        std::vector<std::string> env_text(extra_env);
        for (char** e = environ; *e != nullptr; ++e) {
            env_text.emplace_back(*e);
        }
        std::vector<char*> env;
        for (auto& text : env_text) {
            env.push_back(text.data());
        }
        env.push_back(nullptr);
        std::vector<std::string> arg_text(args);
        std::vector<char*> argv;
        for (auto& text : arg_text) {
            argv.push_back(text.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) {
            m_Pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_nOut = fds[0];
    }
    ~HostProcess() {
        if (m_Pid > 0) {
            ::kill(m_Pid, SIGKILL);
            Wait();
        }
        if (m_nOut >= 0) {
            ::close(m_nOut);
        }
    }
    // Reads output until it holds `text` or `limit` ran out.
    bool AwaitOutput(const std::string& text, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_strOutput.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) {
                return m_strOutput.find(text) != std::string::npos;
            }
        }
        return true;
    }
    // Waits for the exit; the exit status, or -1 when it did not exit normally.
    int Wait() {
        int status = 0;
        while (::waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_Pid = -1;
        while (ReadSome(1000)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Signal(int number) { ::kill(m_Pid, number); }
    bool Started() const { return m_Pid > 0; }
    const std::string& Output() const { return m_strOutput; }

private:
    bool ReadSome(int timeout_ms) {
        pollfd entry{m_nOut, POLLIN, 0};
        if (::poll(&entry, 1, timeout_ms) <= 0) {
            return false;
        }
        char buffer[4096];
        ssize_t n = ::read(m_nOut, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        m_strOutput.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t m_Pid = -1;
    int m_nOut = -1;
    std::string m_strOutput;
};

int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

TEST(HeadlessHostTest, FreshInstanceWithTheTestPluginsRunsAndStopsCleanlyOnSigterm) {
    if (!std::filesystem::exists(kSetup)) {
        GTEST_SKIP() << "vantrell-setup is not built";
    }
    TempHome home;
    {
        HostProcess setup({kSetup, "--home", home.Path()}, {});
        ASSERT_TRUE(setup.Started());
        ASSERT_EQ(setup.Wait(), 0) << setup.Output();
    }
    const std::string root = kTestRoot;
    const std::string spool = home.Path() + "/spool/test";
    std::filesystem::create_directories(spool);
    RegistryStore::DeleteKey(root + "\\Spoolers");
    RegistryStore::DeleteKey(root + "\\Servers");
    WritePluginEntry("Spoolers", "#1", "Vantrell SMS Request Processor", TestPlugin("TestSpooler"), 1, 4,
                     spool);
    WritePluginEntry("Servers", "MessageServer", "Vantrell SMS Service Request Server",
                     TestPlugin("TestServer"), 1, 6);
    home.Write("spool/test/SMS0001.tmp", "hello <b>");

    HostProcess host({kHost, "--headless"}, {"VANTRELL_TIMING_SCALE=0.01"});
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.AwaitOutput("| Processing Message | SMS0001.tmp", std::chrono::seconds(60)))
        << host.Output();
    ASSERT_TRUE(host.AwaitOutput("| Vantrell Message Server Started | Test Server (6 threads)",
                                 std::chrono::seconds(60)))
        << host.Output();
    ASSERT_TRUE(host.AwaitOutput("| Vantrell Spool Processor Started | Vantrell SMS Request Processor",
                                 std::chrono::seconds(60)))
        << host.Output();
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(), 0) << host.Output();

    const std::string& out = host.Output();
    EXPECT_EQ(Occurrences(out, "| Vantrell Spool Processor Stopped | Vantrell SMS Request Processor\n"), 1)
        << out;
    EXPECT_EQ(Occurrences(out, "| Vantrell Message Server Stopped | Test Server\n"), 1) << out;
    EXPECT_FALSE(std::filesystem::exists(spool + "/SMS0001.tmp"));

    // Spoolers stop before servers; everything made is deleted before the libraries go.
    const auto trace = PluginTrace();
    const auto position = [&trace](const std::string& line) {
        return std::find(trace.begin(), trace.end(), line) - trace.begin();
    };
    EXPECT_EQ(CountTrace("SetDatabaseHandle connection"), 2);
    EXPECT_EQ(CountTrace("~CTestSpooler"), 1);
    EXPECT_EQ(CountTrace("~CTestServer"), 1);
    EXPECT_LT(position("StopRunning"), position("Stop"));

    std::string statistics;
    for (const auto& entry : std::filesystem::directory_iterator(home.Path() + "/logs")) {
        if (entry.path().extension() == ".html") {
            statistics += TempHome::Read(entry.path().string());
        }
    }
    EXPECT_EQ(Occurrences(statistics, "<TD>Vantrell Started</TD>"), 1);
    EXPECT_EQ(Occurrences(statistics, "<TD>Processing Message</TD><TD>SMS0001.tmp</TD>"), 1);
    EXPECT_EQ(Occurrences(statistics, "<TD>Vantrell Stopped</TD>"), 1);
    EXPECT_LT(statistics.find("Vantrell Spool Processor Stopped"), statistics.find("Vantrell Stopped"));
    EXPECT_NE(TempHome::Read(home.Path() + "/logs/Spooler.log").find("\r\nVantrell SMS Request Processor:0x"),
              std::string::npos);
}

TEST(HeadlessHostTest, MissingPluginShowsTheManagerErrorOnStandardErrorAndEnds) {
    if (!std::filesystem::exists(kSetup)) {
        GTEST_SKIP() << "vantrell-setup is not built";
    }
    TempHome home;
    {
        HostProcess setup({kSetup, "--home", home.Path()}, {});
        ASSERT_EQ(setup.Wait(), 0) << setup.Output();
    }
    const std::string root = kTestRoot;
    RegistryStore::DeleteKey(root + "\\Spoolers");
    RegistryStore::DeleteKey(root + "\\Servers");
    WritePluginEntry("Spoolers", "#1", "Vantrell SMS Request Processor", home.Path() + "/missing.so", 1, 4,
                     home.Path() + "/spool");
    HostProcess host({kHost, "--headless"}, {});
    EXPECT_EQ(host.Wait(), 1);
    EXPECT_NE(host.Output().find("Vantrell: Spooler Manager Error\n"), std::string::npos) << host.Output();
}

TEST(HeadlessHostTest, BadDataSourceIsShownBeforeAnyPluginLoads) {
    if (!std::filesystem::exists(kSetup)) {
        GTEST_SKIP() << "vantrell-setup is not built";
    }
    TempHome home;
    {
        HostProcess setup({kSetup, "--home", home.Path()}, {});
        ASSERT_EQ(setup.Wait(), 0) << setup.Output();
    }
    std::filesystem::remove(home.Path() + "/odbc.ini");
    HostProcess host({kHost, "--headless"}, {});
    EXPECT_EQ(host.Wait(), 1);
    EXPECT_NE(host.Output().find("Vantrell: Unable to connect to Database. Please check the DSN settings.\n"),
              std::string::npos)
        << host.Output();
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/logs/Spooler.log"));
}

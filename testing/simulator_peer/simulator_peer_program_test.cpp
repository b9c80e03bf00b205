// Runs the vantrell-simulator-peer program as the demo and end-to-end tests do.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "testing/simulator_peer/line_client.h"
#include "testing/simulator_peer/peer_socket.h"
#include "testing/support/temp_home.h"

// Passed to posix_spawn so that the child gets the test's own environment.
extern char** environ;

namespace simulator_peer {

namespace {

using std::chrono::milliseconds;

// Bounds every wait on the child: its first output line, its exit, and the client's reads.
constexpr milliseconds kProgramLimit{10000};

// Owned by one test: the peer program as a child process, its standard output on a pipe and its
// standard error in a file. Sends SIGKILL on destruction if the child is still running.
class PeerProcess {
public:
    // The pipe is close-on-exec, but dup2 gives the child's standard output a copy without that
    // flag, so the child keeps only the write end it needs. The parent closes its own write end
    // after spawning, so reads see end of file once the child exits. If pipe2 fails, nothing is
    // spawned and Started() is false.
    explicit PeerProcess(const std::vector<std::string>& arguments, const std::string& error_file) {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        // O_TRUNC gives each process an empty error file, including each case of the usage test,
        // which reuses one file.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> all = {SIMULATOR_PEER_PROGRAM};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // argv points into `all`, which lives until after posix_spawn returns; std::string::data
        // gives the writable pointers argv needs.
        for (std::string& argument : all) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&m_nPid, all[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            m_nPid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_fds[1]);
        m_Output = PeerSocket(pipe_fds[0]);  // a descriptor owner; only read() is used on it
    }

    // A child already reaped by WaitExit has m_nPid -1 and is not signalled again.
    ~PeerProcess() {
        if (m_nPid > 0) {
            ::kill(m_nPid, SIGKILL);
            ::waitpid(m_nPid, nullptr, 0);
        }
    }

    bool Started() const { return m_nPid > 0; }

    // The next line of standard output; "" when none came within `limit`.
    std::string ReadLine(milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Bytes after the first line feed stay in m_Pending for the next call. A CR before the
            // line feed would stay in the line; the port line the program prints has none.
            std::size_t at = m_Pending.find('\n');
            if (at != std::string::npos) {
                std::string line = m_Pending.substr(0, at);
                m_Pending.erase(0, at + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
            // The time left is recomputed on each pass, so several short reads together still stop
            // at `limit`.
            if (left.count() <= 0 || !WaitReadable(m_Output.Fd(), left)) {
                return "";
            }
            char buffer[256];
            ssize_t count = ::read(m_Output.Fd(), buffer, sizeof(buffer));
            // 0 is end of file: the child has closed standard output, or has exited.
            if (count <= 0) {
                return "";
            }
            m_Pending.append(buffer, static_cast<std::size_t>(count));
        }
    }

    // Sends `signal_number` and waits for the exit; the exit status, or -1 when it did not end in time.
    int StopWith(int signal_number, milliseconds limit) {
        ::kill(m_nPid, signal_number);
        return WaitExit(limit);
    }

    // Polls with WNOHANG every 10 ms. A normal exit gives its status, and death by a signal gives
    // 128 plus the signal number, e.g. 137 for SIGKILL (9). On a timeout m_nPid is kept, so the
    // destructor still kills and reaps the child.
    int WaitExit(milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(m_nPid, &status, WNOHANG) == m_nPid) {
                m_nPid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(milliseconds(10));  // polling the child, not a protocol wait
        }
        return -1;
    }

private:
    pid_t m_nPid = -1;
    PeerSocket m_Output;
    std::string m_Pending;
};

// An empty line, meaning no output within kProgramLimit, gives port 0, which each test asserts
// against.
std::uint16_t ReadPort(PeerProcess& process) {
    std::string line = process.ReadLine(kProgramLimit);
    int port = line.empty() ? 0 : std::stoi(line);
    return static_cast<std::uint16_t>(port);
}

class SimulatorPeerProgramTest : public ::testing::Test {
protected:
    TempHome m_Home;
};

// One run of the program end to end. The --deliver line is sent after the login, two messages are
// recorded with escapes, SIGTERM gives exit 0, and the password never appears on standard error.
TEST_F(SimulatorPeerProgramTest, PrintsItsPortRecordsMessagesDeliversAndStopsOnSigterm) {
    const std::string record = m_Home.File("sent.txt");
    PeerProcess process({"--port", "0", "--user", "u1", "--password", "p1", "--record", record, "--deliver",
                         "+4915100001:hello there"},
                        m_Home.File("peer.err"));
    ASSERT_TRUE(process.Started());
    const std::uint16_t port = ReadPort(process);
    ASSERT_NE(port, 0);

    LineClient client;
    ASSERT_TRUE(client.Connect(port));
    EXPECT_EQ(client.Ask("USER u1"), "+OK send PASS");
    EXPECT_EQ(client.Ask("PASS p1"), "+OK logged in");
    std::string line;
    ASSERT_TRUE(client.ReadLine(line, kProgramLimit));
    EXPECT_EQ(line, "+4915100001:hello there");
    // The second text holds CR LF and a backslash, so its record line shows both escapes.
    for (const std::string& text : {std::string("first"), std::string("two\r\nlines \\ here")}) {
        EXPECT_EQ(client.Ask("MOBILE +4917700000"), "+OK");
        EXPECT_EQ(client.Ask("MESSAGE").substr(0, 3), "+OK");
        EXPECT_EQ(client.Ask(text + "\r\n."), "+OK message accepted");
    }
    EXPECT_EQ(TempHome::Read(record), "+4917700000:first\n+4917700000:two\\r\\nlines \\\\ here\n");

    // 0 shows that the main loop took the signal. Had SIGTERM ended the process, WaitExit would
    // give 128 + 15 = 143.
    EXPECT_EQ(process.StopWith(SIGTERM, kProgramLimit), 0);
    EXPECT_TRUE(client.WaitClosed(kProgramLimit));
    EXPECT_EQ(TempHome::Read(m_Home.File("peer.err")).find("p1"), std::string::npos);  // no password logged
}

TEST_F(SimulatorPeerProgramTest, InboxFilesAreDeliveredInOneSegmentAndScriptedFailuresApply) {
    // The inbox folder's path: File("inbox/x") with its last two characters, "/x", cut off.
    const std::string inbox = m_Home.File("inbox/x").substr(0, m_Home.File("inbox/x").size() - 2);
    PeerProcess process(
        {"--inbox", inbox, "--fail", "message", "--error-line", "-ERR no credit", "--refuse-number", "2"},
        m_Home.File("peer.err"));
    ASSERT_TRUE(process.Started());
    const std::uint16_t port = ReadPort(process);
    ASSERT_NE(port, 0);

    LineClient client;
    ASSERT_TRUE(client.Connect(port));
    EXPECT_EQ(client.Ask("USER simulator"), "+OK send PASS");
    EXPECT_EQ(client.Ask("PASS simulator"), "+OK logged in");
    EXPECT_EQ(client.Ask("MOBILE 1"), "+OK");
    EXPECT_EQ(client.Ask("MESSAGE"), "-ERR no credit");
    EXPECT_EQ(client.Ask("MOBILE 2"), "-ERR number refused");
    EXPECT_EQ(client.Ask("MOBILE 2"), "-ERR number refused");

    // Written under a dot name, then renamed into place, as the help text says.
    m_Home.Write("inbox/.incoming", "100:one\r\n200:two\n");
    // rename makes the whole file appear at once, under a name the scan takes within about 200 ms.
    ASSERT_EQ(::rename(m_Home.File("inbox/.incoming").c_str(), m_Home.File("inbox/batch1").c_str()), 0);
    std::string line;
    ASSERT_TRUE(client.ReadLine(line, kProgramLimit));
    EXPECT_EQ(line, "100:one");
    EXPECT_EQ(client.Pending(), "200:two\r\n");  // came in the same receive: one segment
    ASSERT_TRUE(client.ReadLine(line, kProgramLimit));
    EXPECT_EQ(line, "200:two");

    EXPECT_EQ(process.StopWith(SIGINT, kProgramLimit), 0);
}

// Each case runs the program and checks only its exit status. --help gives 0, and every refused
// argument list gives 2, a missing value and a missing inbox folder included.
TEST_F(SimulatorPeerProgramTest, BadUsageEndsWithStatusTwoAndHelpEndsWithZero) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {"help", {"--help"}, 0},
        {"unknown option", {"--colour", "red"}, 2},
        {"port out of range", {"--port", "70000"}, 2},
        {"missing value", {"--user"}, 2},
        {"unknown command name", {"--fail", "HELO"}, 2},
        {"inbox not a folder", {"--inbox", "/nonexistent/inbox"}, 2},
    };
    for (const auto& c : cases) {
        PeerProcess process(c.arguments, m_Home.File("peer.err"));
        // Started shows only that the spawn worked; the status comes from WaitExit.
        ASSERT_TRUE(process.Started()) << c.name;
        EXPECT_EQ(process.WaitExit(kProgramLimit), c.status) << c.name;
    }
}

}  // namespace

}  // namespace simulator_peer

// The mail road in the running headless host: a fresh instance made by vantrell-setup loads
// Hollinbrake (and the text-message spooler, which publishes the text-message spool folder); a mail
// file dropped into the mail spool folder becomes a text-message request with its request-log rows,
// its notification file and its event in the host's output; with the sending channel pointed at the
// simulator peer, the text arrives there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/error_message.h"
#include "mailconvert/mail_message_file.h"
#include "platform/registry_store.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

extern char** environ;

namespace {

const std::string kBinDir = VANTRELL_BIN_DIR;

// A program run with its standard output and error read through a pipe; killed if still running
// when the object goes.
class ChildProgram {
public:
    ChildProgram(std::vector<std::string> args, const std::vector<std::string>& extra_env) {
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
        std::vector<char*> argv;
        for (auto& text : args) {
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
    ~ChildProgram() {
        if (m_Pid > 0) {
            ::kill(m_Pid, SIGKILL);
            Wait();
        }
        if (m_nOut >= 0) {
            ::close(m_nOut);
        }
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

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
    // The exit status, or -1 when the program did not exit normally.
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
        const ssize_t n = ::read(m_nOut, buffer, sizeof buffer);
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

std::vector<std::string> TmpFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

// Runs the road once; `with_peer` points the text-message channel at a simulator peer that records
// what it is sent.
void RunMailRoad(bool with_peer) {
    const std::string setup_program = kBinDir + "/vantrell-setup";
    const std::string host_program = kBinDir + "/vantrell";
    if (!std::filesystem::exists(setup_program) || !std::filesystem::exists(host_program)) {
        GTEST_SKIP() << "vantrell or vantrell-setup is not built";
    }
    TempHome home;
    {
        ChildProgram setup({setup_program, "--home", home.Path()}, {});
        ASSERT_TRUE(setup.Started());
        ASSERT_EQ(setup.Wait(), 0) << setup.Output();
    }
    // The two spoolers as listed; the host's test server stands in for the poll server, which the
    // mail road does not use.
    const std::string root = "SOFTWARE\\Dunmarrow\\Vantrell";
    const std::string server = root + "\\Servers\\MessageServer";
    RegistryStore::DeleteKey(root + "\\Servers");
    ASSERT_EQ(RegistryStore::CreateKey(server), 0u);
    RegistryStore::WriteDword(server, "Active", 1);
    RegistryStore::WriteString(server, "DLLLocation", kBinDir + "/../lib/TestServer.so");
    RegistryStore::WriteString(server, "Name", "Test Server");
    RegistryStore::WriteDword(server, "ThreadCount", 1);
    ASSERT_EQ(RegistryStore::WriteString(root + "\\Domains", "1", "sms.example"), 0u);
    ASSERT_EQ(RegistryStore::CreateKey(root + "\\System"), 0u);
    ASSERT_EQ(RegistryStore::WriteDword(root + "\\System", "CheckSubscriber", 0), 0u);
    std::unique_ptr<ChildProgram> peer;
    int peer_port = 0;
    if (with_peer) {
        peer = std::make_unique<ChildProgram>(
            std::vector<std::string>{kBinDir + "/vantrell-simulator-peer", "--record",
                                     home.Path() + "/peer-record.txt"},
            std::vector<std::string>{});
        ASSERT_TRUE(peer->AwaitOutput("\n", std::chrono::seconds(30))) << peer->Output();
        peer_port = std::stoi(peer->Output());
        ASSERT_GT(peer_port, 0);
        ASSERT_EQ(
            RegistryStore::WriteDword(root + "\\Feeders\\SIMULATOR", "Port", static_cast<DWORD>(peer_port)),
            0u);
    }

    const std::string mail_dir = home.Path() + "/spool/mail";
    ChildProgram host({host_program, "--headless"}, {"VANTRELL_TIMING_SCALE=0.01"});
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.AwaitOutput("| Vantrell Spool Processor Started | Vantrell Mail Request Processor",
                                 std::chrono::seconds(60)))
        << host.Output();

    CMailMessageFile mail;
    ASSERT_TRUE(mail.CreateMailFile(mail_dir));
    mail.SetSenderAddress("ann@corp.example");
    const std::string raw =
        "From: Ann <ann@corp.example>\r\nTo: 4915112345678@sms.example\r\nSubject: Hi\r\n"
        "Content-Type: text/plain\r\n\r\nSee you at ten.\r\n";
    ASSERT_TRUE(mail.WriteMailContentChunk(raw.data(), static_cast<int>(raw.size())));
    mail.CloseMailFile();

    EXPECT_TRUE(host.AwaitOutput("| Mail Queued For SMS | From: ann@corp.example To: 5112345678",
                                 std::chrono::seconds(60)))
        << host.Output();
    if (peer_port > 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (TempHome::Read(home.Path() + "/peer-record.txt").empty() &&
               std::chrono::steady_clock::now() < end) {
            ::usleep(10000);
        }
        EXPECT_EQ(TempHome::Read(home.Path() + "/peer-record.txt"),
                  "5112345678:FRM:Ann \\nSUB:Hi\\r\\nSee you at ten.\\r\\n\n")
            << host.Output();
    }
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(), 0) << host.Output();

    EXPECT_TRUE(TmpFiles(mail_dir).empty());
    TestDatabase database(DbDialect::kSqlite);
    EXPECT_EQ(database.ShellQuery("SELECT RequestType, Source FROM RequestLog"),
              std::vector<std::string>{"1|ann@corp.example"});
    EXPECT_EQ(database.ShellQuery("SELECT DestMobile FROM RequestMobile"),
              std::vector<std::string>{"5112345678"});
    // The sender is told the mail was queued (the text-message spooler may add reports of its own).
    std::vector<std::string> notes;
    for (const std::string& name : TmpFiles(home.Path() + "/spool/error")) {
        CErrorMessage note;
        if (note.ReadMessageFile(home.Path() + "/spool/error/" + name)) {
            notes.push_back(std::to_string(note.GetErrorCode()) + " " + note.GetNotifyAddress() + " " +
                            note.GetExtraInfo());
        }
    }
    EXPECT_NE(std::find(notes.begin(), notes.end(), "0 ann@corp.example 5112345678"), notes.end())
        << ::testing::PrintToString(notes);
}

}  // namespace

TEST(HeadlessMailRoadTest, MailDroppedIntoTheRunningHostIsQueuedAsTextMessage) {
    RunMailRoad(false);
}

TEST(HeadlessMailRoadTest, MailDroppedIntoTheRunningHostReachesTheSimulatorPeer) {
    RunMailRoad(true);
}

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
#include "testing/support/child_process.h"
#include "testing/support/instance_paths.h"
#include "testing/support/refusing_simulator_port.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

namespace {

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
        ChildProcess setup({setup_program, "--home", home.Path()}, {});
        ASSERT_TRUE(setup.Started());
        ASSERT_EQ(setup.Wait(), 0) << setup.Output();
        ASSERT_TRUE(PointSimulatorChannelsAtARefusingPort());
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
    std::unique_ptr<ChildProcess> peer;
    int peer_port = 0;
    if (with_peer) {
        peer = std::make_unique<ChildProcess>(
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
    ChildProcess host({host_program, "--headless"}, {"VANTRELL_TIMING_SCALE=0.01"});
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

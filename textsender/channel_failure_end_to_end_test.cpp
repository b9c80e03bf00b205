// A sending channel that cannot be used, end to end: "vantrell --headless" on an instance made by
// vantrell-setup, with a message waiting in its spool. What the operator reads is the host's output;
// what the administrator is sent, the notification files in the error spool folder.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/error_message.h"
#include "platform/registry_store.h"
#include "testing/simulator_peer/simulator_peer.h"
#include "testing/support/child_process.h"
#include "testing/support/free_port.h"
#include "testing/support/held_sqlite_file.h"
#include "testing/support/instance_paths.h"
#include "testing/support/refusing_simulator_port.h"
#include "testing/support/silent_server.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"
#include "textsender/test_support/database_feeder_settings.h"
#include "textsender/test_support/fake_channel.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ChannelFailureEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& program : {SetupProgram(), HostProgram()}) {
            if (!fs::exists(program)) {
                GTEST_SKIP() << program << " is not built";
            }
        }
        ChildProcess setup({SetupProgram(), "--home", m_Home.Path()}, {});
        ASSERT_TRUE(setup.Started());
        ASSERT_EQ(setup.Wait(), 0) << setup.Output();
        m_strSpool = m_Home.Path() + "/spool/Kestlebury";
        // The receiving side stays out of the way: this is about the sending channel.
        ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Receivers", "Protocol", ""), 0u);
        // The spooler's debug log counts the files put back; a new instance has it off.
        ASSERT_EQ(RegistryStore::WriteDword(kRoot + "\\Debug Logs\\Kestlebury", "LoggingLevel", 1), 0u);
    }
    void TearDown() override {
        if (m_pHost) {
            m_pHost->Signal(SIGTERM);
            m_pHost->Wait();
        }
    }

    static std::string SetupProgram() { return kBinDir + "/vantrell-setup"; }
    static std::string HostProgram() { return kBinDir + "/vantrell"; }

    void StartHostProgram() {
        m_pHost = std::make_unique<ChildProcess>(std::vector<std::string>{HostProgram(), "--headless"},
                                                 std::vector<std::string>{"VANTRELL_TIMING_SCALE=0.01"});
        ASSERT_TRUE(m_pHost->Started());
    }
    // Stops the host and returns its exit status; its whole output is then in Output().
    int StopHostProgram() {
        m_pHost->Signal(SIGTERM);
        const int status = m_pHost->Wait();
        return status;
    }
    std::size_t FilesLeft() { return SpoolFilesLeft(m_strSpool); }
    // How often the sending thread has put a file back for want of a channel, by its debug log.
    std::size_t PutBack() { return LogLines("Feeder object Null, so it goes to cleanup"); }
    // How often the spooler's debug log holds `line`.
    std::size_t LogLines(const std::string& line) {
        std::size_t count = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(m_Home.Path() + "/logs/Kestlebury", error)) {
            const std::string text = TempHome::Read(entry.path().string());
            for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
                ++count;
            }
        }
        return count;
    }
    // Lets the spooler take and put back the waiting file `times` more times.
    bool AwaitPutBack(std::size_t times) {
        const std::size_t target = PutBack() + times;
        return WaitUntil([&] { return PutBack() >= target; }, 30s);
    }
    std::vector<CErrorMessage::ReportCode> NotificationCodes(std::vector<std::string>* extras = nullptr) {
        std::vector<CErrorMessage::ReportCode> codes;
        for (const std::string& path : TmpFiles(m_Home.Path() + "/spool/error")) {
            CErrorMessage notice;
            EXPECT_TRUE(notice.ReadMessageFile(path)) << path;
            codes.push_back(static_cast<CErrorMessage::ReportCode>(notice.GetErrorCode()));
            if (extras != nullptr) {
                extras->push_back(notice.GetExtraInfo());
            }
        }
        return codes;
    }

    // With a message waiting and the host running: `says` appears once in the output and stays the
    // only word of it while the file is taken and put back again and again; one notification; the
    // file stays.
    void ExpectSaidOnceWhileTheFileWaits(const std::string& says) {
        ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+491701234567"}, "waits for a channel").empty());
        StartHostProgram();
        ASSERT_TRUE(m_pHost->AwaitOutput(says, 30s)) << m_pHost->Output();
        ASSERT_TRUE(AwaitPutBack(10));
        EXPECT_EQ(StopHostProgram(), 0);

        EXPECT_EQ(m_pHost->Occurrences(says), 1) << m_pHost->Output();
        EXPECT_EQ(m_pHost->Occurrences("Sending channels: SMPP, GSMMODEM, GSMPHONE, SIMULATOR,"), 1);
        EXPECT_EQ(m_pHost->Occurrences("The messages wait in the spool folder."), 1);
        std::vector<std::string> extras;
        EXPECT_EQ(NotificationCodes(&extras),
                  std::vector<CErrorMessage::ReportCode>{CErrorMessage::kSMSCAccessError});
        ASSERT_EQ(extras.size(), 1u);
        EXPECT_NE(extras[0].find("Sending channels: SMPP"), std::string::npos) << extras[0];
        EXPECT_EQ(FilesLeft(), 1u);
        EXPECT_TRUE(TmpFiles(m_strSpool + "/Failed").empty());
    }

    TempHome m_Home;
    std::string m_strSpool;
    std::unique_ptr<ChildProcess> m_pHost;
};

// The registry file with the key line of Feeders cut short: the key's values are not read.
void DamageTheFeedersKeyLine(const std::string& home) {
    const std::string path = home + "/registry.reg";
    std::string text = TempHome::Read(path);
    const std::string line = "[" + kRoot + "\\Feeders]\n";
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, line.size(), "[" + kRoot + "\\Feeders\n");
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    ASSERT_TRUE(file.good());
}

}  // namespace

// A protocol name with a typo, or a Feeders key the registry cannot read: no message can go out. The
// operator reads so once, however often the file is taken and put back; the administrator is sent
// one notification, and the file stays in the spool.
TEST_F(ChannelFailureEndToEndTest, ASendingChannelWithATypoIsSaidOnceAndTheFileStays) {
    ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Feeders", "Protocol", "SIMULATR"), 0u);
    ExpectSaidOnceWhileTheFileWaits(
        "Connecting to SMSC | No sending channel \"SIMULATR\" exists (Feeders\\Protocol).");
}

TEST_F(ChannelFailureEndToEndTest, ADamagedFeedersKeyLineIsSaidOnceAndTheFileStays) {
    ASSERT_NO_FATAL_FAILURE(DamageTheFeedersKeyLine(m_Home.Path()));
    ExpectSaidOnceWhileTheFileWaits(
        "Connecting to SMSC | No sending channel is configured: the value Protocol of the key Feeders is "
        "missing "
        "or empty.");
}

// The simulator channel pointed at a closed port: the event names the address, the port and the
// reason, once. When the peer comes up the message goes; when it goes away again, a later failure
// is a new episode.
TEST_F(ChannelFailureEndToEndTest, AnUnreachablePeerIsNamedOncePerEpisode) {
    const std::uint16_t port = FreeLoopbackPort();
    ASSERT_EQ(RegistryStore::WriteDword(kRoot + "\\Feeders\\SIMULATOR", "Port", port), 0u);
    const std::string says =
        "Connecting to SMSC | Could not connect to SMSC at 127.0.0.1:" + std::to_string(port) +
        " (Connection refused (111))";
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+491701234567"}, "first").empty());
    StartHostProgram();
    ASSERT_TRUE(m_pHost->AwaitOutput(says, 30s)) << m_pHost->Output();
    ASSERT_TRUE(AwaitPutBack(10));

    simulator_peer::SimulatorPeerOptions options;
    options.port = port;
    auto peer = std::make_unique<simulator_peer::SimulatorPeer>(options);
    ASSERT_TRUE(peer->Start());
    ASSERT_TRUE(peer->WaitForMessages(1, 30s));
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0; }, 30s));
    EXPECT_EQ(peer->Messages()[0].text, "first");
    peer.reset();

    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+491701234567"}, "second").empty());
    ASSERT_TRUE(m_pHost->AwaitOutput(says, 2, 30s)) << m_pHost->Output();
    ASSERT_TRUE(AwaitPutBack(10));
    EXPECT_EQ(StopHostProgram(), 0);
    EXPECT_EQ(m_pHost->Occurrences(says), 2) << m_pHost->Output();
    EXPECT_EQ(NotificationCodes(), (std::vector<CErrorMessage::ReportCode>{CErrorMessage::kSMSCAccessError,
                                                                           CErrorMessage::kSMSCAccessError}));
    EXPECT_EQ(FilesLeft(), 1u);
    EXPECT_TRUE(TmpFiles(m_strSpool + "/Failed").empty());
}

// The database channel on a PostgreSQL server that is not there is an outage, not a refusal: the
// event names the server and gives the driver's words once, however often the file is taken and put
// back; one notification; the file waits for the database.
TEST_F(ChannelFailureEndToEndTest, AnUnreachableDatabaseIsNamedOnceAndTheFileStays) {
    const std::string port = std::to_string(RefusingLoopbackPort());
    ASSERT_NE(port, "0");
    ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Feeders", "Protocol", "DATABASE"), 0u);
    ASSERT_NO_FATAL_FAILURE(ConfigureQueueTable({{"DBDriver", PostgreSqlOdbcDriver()},
                                                 {"DBServer", "127.0.0.1:" + port},
                                                 {"DBDatabase", "queue"},
                                                 {"DBUid", "gateway"}},
                                                "tblSMSQueue"));
    const std::string says =
        "Connecting to SMSC | Could not connect to SMSC at server 127.0.0.1:" + port + ", database queue (";
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+491701234567"}, "waits for the database").empty());
    StartHostProgram();
    ASSERT_TRUE(m_pHost->AwaitOutput(says, 30s)) << m_pHost->Output();
    ASSERT_TRUE(AwaitPutBack(10));
    EXPECT_EQ(StopHostProgram(), 0);

    EXPECT_EQ(m_pHost->Occurrences(says), 1) << m_pHost->Output();
    EXPECT_EQ(m_pHost->Occurrences("Connection refused"), 1) << m_pHost->Output();
    EXPECT_EQ(m_pHost->Occurrences("Fail to send SMS"), 0) << m_pHost->Output();
    std::vector<std::string> extras;
    EXPECT_EQ(NotificationCodes(&extras),
              std::vector<CErrorMessage::ReportCode>{CErrorMessage::kSMSCAccessError});
    ASSERT_EQ(extras.size(), 1u);
    EXPECT_NE(extras[0].find("server 127.0.0.1:" + port + ", database queue"), std::string::npos)
        << extras[0];
    EXPECT_NE(extras[0].find("Connection refused"), std::string::npos) << extras[0];
    EXPECT_EQ(FilesLeft(), 1u);
    EXPECT_TRUE(TmpFiles(m_strSpool + "/Failed").empty());
}

// The database channel on a SQLite file whose name has a typo: an outage, not a refusal. The event
// names the file and why, once, however often the file is taken and put back; one notification; the
// message waits, and no empty database appears under that name.
TEST_F(ChannelFailureEndToEndTest, AMissingDatabaseFileIsNamedOnceAndTheFileStays) {
    const std::string typo = m_Home.Path() + "/vantrel.db";
    ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Feeders", "Protocol", "DATABASE"), 0u);
    ASSERT_NO_FATAL_FAILURE(
        ConfigureQueueTable({{"DBDriver", SqliteOdbcDriver()}, {"DBDatabase", typo}}, "tblSMSQueue"));
    const std::string says = "Connecting to SMSC | Could not connect to SMSC at database " + typo +
                             " (database file " + typo + ": No such file or directory (2)";
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+491701234567"}, "waits for the database").empty());
    StartHostProgram();
    ASSERT_TRUE(m_pHost->AwaitOutput(says, 30s)) << m_pHost->Output();
    ASSERT_TRUE(AwaitPutBack(10));
    EXPECT_EQ(StopHostProgram(), 0);

    EXPECT_EQ(m_pHost->Occurrences(says), 1) << m_pHost->Output();
    EXPECT_EQ(m_pHost->Occurrences("Fail to send SMS"), 0) << m_pHost->Output();
    std::vector<std::string> extras;
    EXPECT_EQ(NotificationCodes(&extras),
              std::vector<CErrorMessage::ReportCode>{CErrorMessage::kSMSCAccessError});
    ASSERT_EQ(extras.size(), 1u);
    EXPECT_NE(extras[0].find("database file " + typo + ": No such file or directory (2)"), std::string::npos)
        << extras[0];
    EXPECT_EQ(FilesLeft(), 1u);
    EXPECT_TRUE(TmpFiles(m_strSpool + "/Failed").empty());
    EXPECT_FALSE(fs::exists(typo));
}

// The database channel on a server that takes the connection and never answers: the driver would
// hold the sending thread for its whole log-in time-out (5 s); SIGTERM during that wait ends the host
// at once, and the message stays for the next start.
TEST_F(ChannelFailureEndToEndTest, AStopDuringAConnectToADatabaseThatNeverAnswersEndsTheHostAtOnce) {
    SilentServer server;
    ASSERT_NE(server.Port(), 0);
    ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Feeders", "Protocol", "DATABASE"), 0u);
    ASSERT_NO_FATAL_FAILURE(ConfigureQueueTable({{"DBDriver", PostgreSqlOdbcDriver()},
                                                 {"DBServer", "127.0.0.1:" + std::to_string(server.Port())},
                                                 {"DBDatabase", "queue"},
                                                 {"DBUid", "gateway"}},
                                                "tblSMSQueue"));
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+491701234567"}, "waits for the database").empty());
    StartHostProgram();
    // The first connect runs out (the outage is told); SIGTERM comes while the next one waits.
    ASSERT_TRUE(m_pHost->AwaitOutput("Could not connect to SMSC at server 127.0.0.1:", 60s))
        << m_pHost->Output();
    const std::size_t before = server.Connections();
    ASSERT_TRUE(WaitUntil([&] { return server.Connections() > before; }, 30s));
    const auto stopped_at = std::chrono::steady_clock::now();
    EXPECT_EQ(StopHostProgram(), 0) << m_pHost->Output();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 2500ms) << m_pHost->Output();
    EXPECT_EQ(FilesLeft(), 1u);
    EXPECT_TRUE(TmpFiles(m_strSpool + "/Failed").empty());
}

// A queue database that another session holds past the busy wait: an outage, not a refusal. The event
// gives the driver's words once while the file is tried again and again; once the database is free
// the message goes in, and nothing went to Failed.
TEST_F(ChannelFailureEndToEndTest, AQueueDatabaseHeldPastTheBusyWaitKeepsTheMessageUntilItIsFree) {
    const std::string queue = m_Home.Path() + "/queue.db";
    ASSERT_EQ(
        CreateSqliteFile(queue,
                         "CREATE TABLE tblSMSQueue (MobileNo TEXT, Message TEXT, SMSMessageType INTEGER, "
                         "RecordIndexNo INTEGER, inserttime TIMESTAMP, priority INTEGER, Status INTEGER)"),
        "");
    ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Feeders", "Protocol", "DATABASE"), 0u);
    ASSERT_NO_FATAL_FAILURE(
        ConfigureQueueTable({{"DBDriver", SqliteOdbcDriver()}, {"DBDatabase", queue}}, "tblSMSQueue"));
    auto held = std::make_unique<HeldSqliteFile>(queue);
    ASSERT_TRUE(held->Held());
    const std::string says = "Connecting to SMSC | Could not connect to SMSC at database " + queue + " (";
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+491701234567"}, "waits for the lock").empty());
    StartHostProgram();
    ASSERT_TRUE(m_pHost->AwaitOutput(says, 60s)) << m_pHost->Output();
    // Tried again (each try waits out the busy wait, shortened to the shortest peer wait).
    ASSERT_TRUE(WaitUntil([&] { return LogLines("database is locked") >= 3; }, 60s)) << m_pHost->Output();
    EXPECT_EQ(FilesLeft(), 1u);
    held.reset();
    ASSERT_TRUE(m_pHost->AwaitOutput("| SMS Message Sent", 60s)) << m_pHost->Output();
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0; }, 30s));
    EXPECT_EQ(StopHostProgram(), 0);

    EXPECT_EQ(m_pHost->Occurrences(says), 1) << m_pHost->Output();
    EXPECT_EQ(m_pHost->Occurrences("database is locked"), 1) << m_pHost->Output();
    EXPECT_EQ(m_pHost->Occurrences("Fail to send SMS"), 0) << m_pHost->Output();
    EXPECT_EQ(NotificationCodes(), std::vector<CErrorMessage::ReportCode>{CErrorMessage::kSMSCAccessError});
    EXPECT_TRUE(TmpFiles(m_strSpool + "/Failed").empty());
    EXPECT_EQ(SqliteShellQuery(queue, "SELECT MobileNo, Message FROM tblSMSQueue"),
              std::vector<std::string>{"+491701234567|waits for the lock"});
}

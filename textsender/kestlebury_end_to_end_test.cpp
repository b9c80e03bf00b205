// The plug-in as the host uses it: loaded from Kestlebury.so on an instance made by vantrell-setup,
// sending through the simulator channel to the simulator peer.
#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/error_message.h"
#include "common/message.h"
#include "common/message_server.h"
#include "common/message_spooler.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "platform/file_system.h"
#include "platform/timing_profile.h"
#include "testing/simulator_peer/simulator_peer.h"
#include "testing/support/failing_file_system.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"
#include "textsender/test_support/fake_channel.h"

// The SQLite ODBC driver leaks what it reads from odbc.ini at each connect by data-source name; not
// ours to mend. The test support's database helpers, which this program links, name the suppression
// for every test program (one definition a program); its frames have no frame pointers, so the
// sanitizer build unwinds the slow way to see them.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

namespace {

using namespace std::chrono_literals;

// The setup program is found in the build's binary folder; SetUp skips every test when it is not
// there.
const std::string kSetup = std::string(VANTRELL_BIN_DIR) + "/vantrell-setup";

class KestleburyEndToEndTest : public ::testing::Test {
protected:
    // The order matters: setup makes the instance, the peer starts so its port can be stored, the
    // settings are read, and only then is the plug-in loaded and its thread started, so the
    // spooler sees all of it.
    void SetUp() override {
        if (!std::filesystem::exists(kSetup)) {
            GTEST_SKIP() << "vantrell-setup is not built";
        }
        // Both paths are quoted for the shell and its output is thrown away; any exit status but 0
        // fails the test.
        ASSERT_EQ(std::system(("'" + kSetup + "' --home '" + m_Home.Path() + "' >/dev/null 2>&1").c_str()),
                  0);
        ASSERT_TRUE(m_Peer.Start());
        CRegistryKey key(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(key.OpenKey(RegistryLayout::kRoot));
        ASSERT_TRUE(key.OpenSubKey("Feeders\\SIMULATOR"));
        // The peer gets its port when it starts, so the port has to be stored here, before the
        // spooler reads the channel settings.
        key.SetDWORDValue("Port", m_Peer.Port());
        // What the host reads into its settings at start-up.
        ASSERT_TRUE(key.OpenSubKey("System"));
        AppSettings().m_strErrorSpoolDir = key.QueryStringValue("ErrorSpoolDir");
        AppSettings().m_strAdministrator = key.QueryStringValue("Administrator");
        ASSERT_TRUE(key.OpenSubKey("Feeders"));
        AppSettings().m_strFeederProtocol = key.QueryStringValue("Protocol");
        ASSERT_TRUE(key.OpenSubKey("Servers\\MessageServer"));
        AppSettings().m_nMinPriority = key.QueryDWORDValue("MinPriority");
        AppSettings().m_nMaxPriority = key.QueryDWORDValue("MaxPriority");
        // The arrival place; the tests also drop files into its numbered subfolders and read its
        // Failed folder.
        m_strRoot = m_Home.Path() + "/spool/Kestlebury";

        // RTLD_NOW resolves every symbol at load, so a missing one fails here instead of at its
        // first call.
        m_pModule = ::dlopen(KESTLEBURY_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_pModule, nullptr) << ::dlerror();
        auto init = reinterpret_cast<InitSpoolerProc>(::dlsym(m_pModule, kInitSpoolerExport));
        auto set_database =
            reinterpret_cast<SetDatabaseHandleProc>(::dlsym(m_pModule, kSetDatabaseHandleExport));
        ASSERT_NE(init, nullptr);
        ASSERT_NE(set_database, nullptr);
        // The plug-in's SetDatabaseHandle ignores its argument, so null is enough.
        set_database(nullptr);
        m_pSpooler = init();
        // InitSpooler returns null when creating the spooler throws.
        ASSERT_NE(m_pSpooler, nullptr);
        m_pSpooler->SetSpoolDir(m_strRoot);
        m_pSpooler->SetThreadCount(15);
        // The handle is copied out so TearDown can reach the thread without going through
        // m_pSpooler, which may be deleted by then.
        m_Thread = m_pSpooler->Handle();
        ASSERT_TRUE(m_pSpooler->CreateThread());
    }
    void TearDown() override {
        // Skipped when SetUp ended before the thread was made.
        if (m_pSpooler != nullptr && m_Thread.IsValid()) {
            // A spooler that ended by itself has deleted its object.
            m_Thread.WhileObjectLives([&] { m_pSpooler->StopRunning(); });
            // The thread is joined before the module is unloaded, since it runs code inside the
            // module.
            m_Thread.PostThreadMessage(WM_QUIT);
            m_Thread.Join();
        }
        if (m_pModule != nullptr) {
            ::dlclose(m_pModule);
        }
        // Puts back the settings SetUp wrote into, from the copy taken when the fixture was built.
        AppSettings() = m_SavedApp;
    }

    // Drops a text-message file into the arrival place, as the mail spooler does.
    void Drop(const std::vector<std::string>& numbers, const std::string& text) {
        // An empty path means the file could not be written.
        ASSERT_FALSE(WriteMessageFile(m_strRoot, numbers, text).empty());
    }
    // Polls every 10 ms for up to 20 s; done is checked before the deadline, so a condition
    // already true returns at once.
    bool WaitUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    std::size_t FilesLeft() { return SpoolFilesLeft(m_strRoot); }
    // The extra information of every notification written so far, in no particular order.
    std::vector<std::string> NotificationInfos() {
        std::vector<std::string> infos;
        for (const std::string& path : TmpFiles(AppSettings().m_strErrorSpoolDir)) {
            CErrorMessage notice;
            // Files that do not read as notifications are skipped, not counted.
            if (notice.ReadMessageFile(path)) {
                infos.push_back(notice.GetExtraInfo());
            }
        }
        return infos;
    }

    // Puts a message file for `numbers` into `folder` under a name whose opens `m_Disk` refuses as
    // `access` says, as for a file of another owner; returns its name.
    std::string DropRefusing(const std::string& folder, const std::vector<std::string>& numbers,
                             const std::string& text, FailingFileSystem::OpenAccess access) {
        // The file is written in a staging folder, its refusal is registered, and only then is it
        // renamed into the spool, so the spooler never sees it before opens of it are refused.
        const std::string staging = m_Home.Path() + "/staging";
        std::filesystem::create_directories(staging);
        const std::string written = WriteMessageFile(staging, numbers, text);
        const std::string name = std::filesystem::path(written).filename().string();
        m_Disk.RefuseOpens(name, access);
        std::filesystem::rename(written, folder + "/" + name);
        return name;
    }

    TempHome m_Home;
    // Installed before the spooler starts; passes every call through until a test refuses one.
    FailingFileSystem m_Disk;
    // Members are built in the order written, so the file system is installed only once m_Disk
    // exists and removed before m_Disk is destroyed.
    ScopedFileSystem m_UseDisk{m_Disk};
    ScopedTimingScale m_Scale{0.01};
    RecordingMainWindowSink m_Sink;
    ScopedMainWindowSink m_Installed{m_Sink};
    // Copied when the fixture is built, before SetUp changes any setting.
    CVantrellSettings m_SavedApp = AppSettings();
    simulator_peer::SimulatorPeer m_Peer;
    std::string m_strRoot;
    void* m_pModule = nullptr;
    CMessageSpooler* m_pSpooler = nullptr;
    ThreadHandle m_Thread;
};

}  // namespace

TEST_F(KestleburyEndToEndTest, DroppedMessageReachesThePeerIsRecordedAndDeleted) {
    // One file with two numbers gives two messages at the peer, in the file's order.
    Drop({"+491701234567", "+491707654321"}, "Hello from the spool");
    ASSERT_TRUE(m_Peer.WaitForMessages(2, 20s));
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0; }));
    const std::vector<simulator_peer::PeerMessage> messages = m_Peer.Messages();
    EXPECT_EQ(messages[0].number, "+491701234567");
    EXPECT_EQ(messages[1].number, "+491707654321");
    EXPECT_EQ(messages[0].text, "Hello from the spool");
    EXPECT_TRUE(messages[0].accepted);
    EXPECT_TRUE(TmpFiles(m_strRoot + "/Failed").empty());

    // Size 20 is the length of "Hello from the spool"; waiting for exactly one such line also
    // fails on a duplicate notice.
    const std::string sent1 = "3|Size: 20 Mobile: +491701234567, Msgref |4";
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> lines = m_Sink.NoticeLines();
        return std::count(lines.begin(), lines.end(), sent1) == 1;
    }));
    const std::vector<std::string> rows = SqliteShellQuery(
        m_Home.Path() + "/vantrell.db", "SELECT MobileNumber, Message FROM tblSMSSent ORDER BY MobileNumber");
    EXPECT_EQ(rows, (std::vector<std::string>{"+491701234567|Hello from the spool",
                                              "+491707654321|Hello from the spool"}));
}

TEST_F(KestleburyEndToEndTest, SentMessageUpdatesItsRequestRowAndKeepsItsSentRowWhenTheUpdateCannotRun) {
    const std::string database = m_Home.Path() + "/vantrell.db";
    // Written beside the spooler's own connection, which may still be setting the database up: tried
    // until the row is there.
    const std::string request_row =
        "PRAGMA busy_timeout = 10000; INSERT INTO RequestMobile (RequestType, RequestId, RequestTime, "
        "DestMobile, Status, MessageCount) SELECT 1, '4711', '2026-12-15 10:00:00', '+491701234567', 1, 0 "
        "WHERE NOT EXISTS (SELECT 1 FROM RequestMobile)";
    // The NOT EXISTS guard keeps a retried insert from adding a second row.
    ASSERT_TRUE(WaitUntil([&] {
        SqliteShellQuery(database, request_row);
        return SqliteShellQuery(database, "SELECT COUNT(*) FROM RequestMobile") ==
               std::vector<std::string>{"1"};
    }));
    Drop({"+491701234567"}, "first");
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0; }));
    // Sending to the request's number turned Status from 1 to 0 and MessageCount from 0 to 1.
    EXPECT_EQ(SqliteShellQuery(database, "SELECT Status, MessageCount FROM RequestMobile"),
              (std::vector<std::string>{"0|1"}));
    EXPECT_EQ(SqliteShellQuery(database, "SELECT MobileNumber, Message FROM tblSMSSent"),
              (std::vector<std::string>{"+491701234567|first"}));

    // The request rows are gone: the update fails, and the sent row goes in on its own.
    SqliteShellQuery(database,
                     "PRAGMA busy_timeout = 10000; ALTER TABLE RequestMobile RENAME TO RequestMobileAway");
    // With the table renamed away the update cannot run; the message must still be sent and
    // recorded.
    Drop({"+491707654321"}, "second");
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0; }));
    EXPECT_EQ(
        SqliteShellQuery(database, "SELECT MobileNumber, Message FROM tblSMSSent ORDER BY MobileNumber"),
        (std::vector<std::string>{"+491701234567|first", "+491707654321|second"}));
}

TEST_F(KestleburyEndToEndTest, RefusedMessageEndsInFailed) {
    // The peer answers the mobile-number command with an error, so the message is refused before
    // it is accepted.
    m_Peer.AnswerWithError("-ERR not today", -1, simulator_peer::kPeerCommandMobile);
    Drop({"+491701234567"}, "refused");
    ASSERT_TRUE(WaitUntil([&] { return TmpFiles(m_strRoot + "/Failed").size() == 1; }));
    EXPECT_EQ(FilesLeft(), 0u);
    // The peer may have recorded the attempt as not accepted, or recorded nothing.
    EXPECT_TRUE(m_Peer.Messages().empty() || !m_Peer.Messages()[0].accepted);
    const std::vector<std::string> lines = m_Sink.NoticeLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "21|Fail to send SMS|4"), lines.end());
    // A refused message leaves no sent row.
    EXPECT_TRUE(SqliteShellQuery(m_Home.Path() + "/vantrell.db", "SELECT * FROM tblSMSSent").empty());
}

TEST_F(KestleburyEndToEndTest, MessagesGoOutAgainAfterThePeerRestarts) {
    Drop({"+491701234567"}, "before");
    ASSERT_TRUE(m_Peer.WaitForMessages(1, 20s));
    // Hang up only once the first message is through: its answer must not be the one cut off.
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0; }));
    // Every open connection is cut, and the next message is dropped only once none is left open.
    m_Peer.DisconnectAll();
    ASSERT_TRUE(m_Peer.WaitForOpenConnections(0, 20s));
    Drop({"+491707654321"}, "after");
    ASSERT_TRUE(WaitUntil([&] {
        for (const simulator_peer::PeerMessage& message : m_Peer.Messages()) {
            if (message.accepted && message.number == "+491707654321") {
                return true;
            }
        }
        return false;
    }));
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0; }));
    EXPECT_TRUE(TmpFiles(m_strRoot + "/Failed").empty());
    // One connection before the cut and one after: the spooler connected again once for the second
    // message.
    EXPECT_EQ(m_Peer.ConnectionCount(), 2);
}

TEST_F(KestleburyEndToEndTest, TextThatWouldEndTheMessageEarlyIsRefusedAndKeptInFailed) {
    // The text holds a line with a lone dot followed by a further MOBILE command; the number in it
    // must never reach the peer.
    Drop({"+491701234567"}, "hi\r\n.\r\nMOBILE +4999999999\r\nMESSAGE\r\nowned");
    ASSERT_TRUE(WaitUntil([&] { return TmpFiles(m_strRoot + "/Failed").size() == 1; }));
    for (const simulator_peer::PeerMessage& message : m_Peer.Messages()) {
        EXPECT_NE(message.number, "+4999999999");
    }
    const std::vector<std::string> lines = m_Sink.NoticeLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        // rfind from position 0 is a prefix test.
        return line.rfind("21|Message text refused by the channel: ", 0) == 0;
    }));
}

TEST_F(KestleburyEndToEndTest, NotificationsSayWhichNumberWasRefusedAndWhichWereNotTriedAfterIt) {
    const std::string a = "+491701111111";
    const std::string b = "+491702222222";
    const std::string c = "+491703333333";
    const std::string d = "+491704444444";
    // Only b is refused, so a goes out and c and d, after b, are never tried.
    m_Peer.RefuseNumber(b);
    Drop({a, b, c, d}, "hello");
    // The file in Failed keeps only the numbers not sent: b, c and d, checked below.
    ASSERT_TRUE(WaitUntil([&] { return TmpFiles(m_strRoot + "/Failed").size() == 1 && FilesLeft() == 0; }));
    // Three notifications, one for each number not sent; a gets none.
    ASSERT_TRUE(WaitUntil([&] { return NotificationInfos().size() == 3; }));
    for (const simulator_peer::PeerMessage& message : m_Peer.Messages()) {
        EXPECT_TRUE(message.number == a || message.number == b)
            << "tried after the refusal: " << message.number;
    }
    EXPECT_EQ(NumbersIn(TmpFiles(m_strRoot + "/Failed")[0]), (std::vector<std::string>{b, c, d}));

    // Each keeps the notification's text and ends with what happened to its number.
    const std::vector<std::string> endings = {
        "<br>Fail to send SMS<br>Phone: " + b + "<br>Refused by the channel.<br>Not tried after it: " + c +
            ", " + d + ".",
        "<br>Fail to send SMS<br>Phone: " + c + "<br>Not tried: the channel refused " + b + " before it.",
        "<br>Fail to send SMS<br>Phone: " + d + "<br>Not tried: the channel refused " + b + " before it.",
    };
    const std::vector<std::string> infos = NotificationInfos();
    for (const std::string& ending : endings) {
        const auto ends_so = [&](const std::string& info) { return info.ends_with(ending); };
        // Each ending must belong to exactly one notification, so no number is reported twice or
        // under another's reason.
        EXPECT_EQ(std::count_if(infos.begin(), infos.end(), ends_so), 1) << ending;
    }
    const std::vector<std::string> lines = m_Sink.NoticeLines();
    // Three notifications but one event line for the file.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "21|Fail to send SMS|4"), 1);
}

TEST_F(KestleburyEndToEndTest, AFileThatMayOnlyBeReadIsSentAndNoLongerHoldsUpTheLowerFolders) {
    const std::string high = "+491701111111";
    const std::string low = "+491705555555";
    // Opens of this file for writing are refused, so it can be read and sent but not changed in
    // place.
    const std::string name =
        DropRefusing(m_strRoot + "/1", {high}, "read only", FailingFileSystem::OpenAccess::kWriting);
    // Folder 5 is the lowest; its message going out shows the read-only file in folder 1 no longer
    // holds it back.
    ASSERT_FALSE(WriteMessageFile(m_strRoot + "/5", {low}, "lowest folder").empty());
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0; }));
    std::vector<std::string> accepted;
    for (const simulator_peer::PeerMessage& message : m_Peer.Messages()) {
        if (message.accepted) {
            accepted.push_back(message.number);
        }
    }
    std::sort(accepted.begin(), accepted.end());
    EXPECT_EQ(accepted, (std::vector<std::string>{high, low}));
    EXPECT_TRUE(TmpFiles(m_strRoot + "/Failed").empty());
    EXPECT_TRUE(TmpFiles(AppSettings().m_strErrorSpoolDir).empty());
    // The read-only file is not left behind in InProccess.
    EXPECT_FALSE(std::filesystem::exists(m_strRoot + "/InProccess/" + name));
}

TEST_F(KestleburyEndToEndTest, AFileThatMayNotBeReadGoesToFailedWithOneEventAndOneNotification) {
    // One in the highest priority folder, one where other programs drop their files.
    const std::vector<std::string> names = {
        DropRefusing(m_strRoot + "/1", {"+491701111111"}, "hidden", FailingFileSystem::OpenAccess::kAny),
        DropRefusing(m_strRoot, {"+491702222222"}, "hidden too", FailingFileSystem::OpenAccess::kAny)};
    ASSERT_TRUE(WaitUntil([&] { return TmpFiles(m_strRoot + "/Failed").size() == 2; }));
    // Later messages go out, and neither file is offered again.
    Drop({"+491707654321"}, "after");
    // A later message still goes out; the loop after it shows neither refused file was sent.
    ASSERT_TRUE(m_Peer.WaitForAcceptedNumbers(1, 20s));
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0; }));
    for (const simulator_peer::PeerMessage& message : m_Peer.Messages()) {
        EXPECT_EQ(message.number, "+491707654321");
    }
    const std::vector<std::string> lines = m_Sink.NoticeLines();
    for (const std::string& name : names) {
        EXPECT_TRUE(std::filesystem::exists(m_strRoot + "/Failed/" + name)) << name;
        // The event gives the system's text for EACCES with its number 13 and where the file went,
        // and must appear exactly once per file.
        const std::string event = "21|Message file cannot be opened (" + std::string(std::strerror(EACCES)) +
                                  " (13)); it went to Failed as " + m_strRoot + "/Failed/" + name + "|5";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), event), 1) << ::testing::PrintToString(lines);
    }
    const std::vector<std::string> infos = NotificationInfos();
    // One notification for each refused file, each giving the same reason.
    ASSERT_EQ(infos.size(), 2u);
    for (const std::string& info : infos) {
        EXPECT_NE(info.find("<br>Reason: Message file cannot be opened ("), std::string::npos) << info;
    }
}

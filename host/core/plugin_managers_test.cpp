/*
 * Runs CSpoolerManager and CServerManager against a test registry root and test plug-in libraries.
 * It checks how a load reacts to gaps, stray keys, bad values, denied access, missing folders and
 * missing entry points, and what the load log records. It also checks how plug-ins start, stop,
 * restart and take thread counts by name in any letter case. The plug-ins' behaviour shows through
 * CountTrace, the recorded main-window notices and the recorded host messages, which each test
 * reads after driving a manager.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>

#include "common/main_window_port.h"
#include "host/core/host_test_support.h"
#include "host/core/server_manager.h"
#include "host/core/spooler_manager.h"
#include "platform/timing_profile.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"

namespace {

// These are the record names; the tests often pass them in other letter cases to show that
// matching ignores case.
constexpr const char* kSms = "Vantrell SMS Request Processor";
constexpr const char* kMail = "Vantrell Mail Request Processor";
constexpr const char* kPoll = "Vantrell SMS Service Request Server";

class PluginManagersTest : public ::testing::Test {
protected:
    // Each test gets a fresh home with a log folder and a spool folder, plus empty Spoolers and
    // Servers list keys under the test root.
    PluginManagersTest() : m_Scale(0.01), m_Sink(m_Notices) {
        m_LogDir = m_Home.Path() + "/logs";
        std::filesystem::create_directories(m_LogDir);
        m_SpoolDir = m_Home.Path() + "/spool/sms";
        std::filesystem::create_directories(m_SpoolDir);
        RegistryStore::CreateKey(std::string(kTestRoot) + "\\Spoolers");
        RegistryStore::CreateKey(std::string(kTestRoot) + "\\Servers");
    }
    // Spooler entries are listed with thread count 7 and, unless a folder is given, the existing
    // spool folder; server entries get 5. Later tests check for these two numbers.
    void AddSpooler(const std::string& entry, const std::string& name, const std::string& plugin,
                    unsigned active = 1, const std::string& folder = "") {
        WritePluginEntry("Spoolers", entry, name, TestPlugin(plugin), active, 7,
                         folder.empty() ? m_SpoolDir : folder);
    }
    void AddServer(const std::string& entry, const std::string& name, const std::string& plugin,
                   unsigned active = 1) {
        WritePluginEntry("Servers", entry, name, TestPlugin(plugin), active, 5);
    }

    TempHome m_Home;
    ScopedTimingScale m_Scale;
    RecordingMainWindowSink m_Notices;
    // Members are built in declaration order, so the recorder above exists before this sink, which
    // takes it by reference, and outlives it.
    ScopedMainWindowSink m_Sink;
    RecordingHostMessages m_Messages;
    std::string m_LogDir;
    std::string m_SpoolDir;
};

}  // namespace

// With "#1" and "#3" the count is 2, so "#2" is opened and missing. The whole load fails, and the
// already kept "#1" is unloaded again.
TEST_F(PluginManagersTest, SpoolerListWithAGapFailsWithReadErrorAndKeepsNothing) {
    AddSpooler("#1", kSms, "TestSpooler");
    AddSpooler("#3", kMail, "TestSpooler");
    CSpoolerManager manager(m_LogDir, nullptr);
    EXPECT_FALSE(manager.LoadSpoolers());
    EXPECT_EQ(m_Messages.m_Texts, std::vector<std::string>{"Error in Reading Registry Key"});
    EXPECT_TRUE(manager.Records().empty());
}

// A read that stops the load keeps its message, and the message names the key and value it concerns.
TEST_F(PluginManagersTest, ARegistryReadThatStopsTheLoadNamesItsKeyAndValue) {
    // Each case rebuilds one spooler "#1" and one server "MessageServer", breaks one thing, and
    // expects exactly one message text and one detail line.
    const std::string spoolers = std::string(kTestRoot) + "\\Spoolers";
    const std::string servers = std::string(kTestRoot) + "\\Servers";
    const struct {
        const char* name;
        bool server;
        std::function<void()> change;
        std::string text;
        std::string detail;
    } cases[] = {
        {"a spooler key guessed for the thread count", false,
         [&] {
             // The stray key raises the list's subkey count to 2, so "#2" is looked for and
             // missing, and the detail names the stray.
             RegistryStore::CreateKey(spoolers + "\\Kestlebury");
             RegistryStore::WriteDword(spoolers + "\\Kestlebury", "ThreadCount", 1);
         },
         "Error in Reading Registry Key",
         spoolers + "\\#2: no such key (the list's 2 subkeys are to be named #1 to #2; Kestlebury is not)"},
        {"an entry without its library", false,
         [&] { RegistryStore::DeleteValue(spoolers + "\\#1", "DLLLocation"); },
         "Error in Reading Registry Key", spoolers + "\\#1: no value DLLLocation"},
        {"a thread count written as text", false,
         [&] { RegistryStore::WriteString(spoolers + "\\#1", "ThreadCount", "4"); },
         "Error in Reading Registry Key", spoolers + "\\#1: value ThreadCount is not a DWORD"},
        {"a name too long", false,
         [&] { RegistryStore::WriteString(spoolers + "\\#1", "Name", std::string(64, 'n')); },
         "Error in Reading Registry Key", spoolers + "\\#1: value Name is longer than 63 characters"},
        {"no list", false, [&] { RegistryStore::DeleteKey(spoolers); }, "Error in Reading Registry Key",
         spoolers + ": no such key"},
        {"an entry denied", false, [&] { RegistryStore::DenyAccessForTest(spoolers + "\\#1"); },
         "Access Denied in Reading Registry Key", spoolers + "\\#1: access denied"},
        {"a server without its thread count", true,
         [&] { RegistryStore::DeleteValue(servers + "\\MessageServer", "ThreadCount"); },
         "Error in Reading Registry Key", servers + "\\MessageServer: no value ThreadCount"},
    };
    // Both lists are deleted and rebuilt each round so that one case's breakage does not carry
    // over into the next.
    for (const auto& c : cases) {
        RegistryStore::DeleteKey(spoolers);
        RegistryStore::DeleteKey(servers);
        AddSpooler("#1", kSms, "TestSpooler");
        AddServer("MessageServer", kPoll, "TestServer");
        c.change();
        m_Messages.m_Texts.clear();
        m_Messages.m_Details.clear();
        if (c.server) {
            CServerManager manager(m_LogDir, nullptr);
            EXPECT_FALSE(manager.LoadServers()) << c.name;
        } else {
            CSpoolerManager manager(m_LogDir, nullptr);
            EXPECT_FALSE(manager.LoadSpoolers()) << c.name;
        }
        // Denials are lifted after the load so that the next round starts with no key denied,
        // whatever this round's checks find.
        RegistryStore::ClearDeniedForTest();
        EXPECT_EQ(m_Messages.m_Texts, std::vector<std::string>{c.text}) << c.name;
        EXPECT_EQ(m_Messages.m_Details, std::vector<std::string>{c.detail}) << c.name;
    }
}

// A server list whose only subkey is "MessageServer" loads it as the one server. Its library gets
// InitServer once and SetDatabaseHandle with the null database given to the manager.
TEST_F(PluginManagersTest, ServersHoldingOnlyMessageServerLoadItAsTheOneServer) {
    AddServer("MessageServer", kPoll, "TestServer");
    CServerManager manager(m_LogDir, nullptr);
    ASSERT_TRUE(manager.LoadServers());
    ASSERT_EQ(manager.GetCount(), 1);
    EXPECT_STREQ(manager.GetName(0), kPoll);
    EXPECT_EQ(CountTrace("InitServer"), 1);
    EXPECT_EQ(CountTrace("SetDatabaseHandle null"), 1);
    EXPECT_TRUE(m_Messages.m_Texts.empty());
}

// A spool folder that is missing, or is a file, drops only that entry and shows the folder in the
// message. The load reports false because one listed entry was not kept, yet the first entry stays
// loaded.
TEST_F(PluginManagersTest, MissingSpoolFolderIsShownAndDropsTheEntry) {
    const std::string missing = m_Home.Path() + "/spool/none";
    const std::string file = m_Home.Write("spool/file", "x");
    const struct {
        const char* name;
        std::string folder;
    } cases[] = {{"missing folder", missing}, {"a file, not a folder", file}};
    for (const auto& c : cases) {
        RegistryStore::DeleteKey(std::string(kTestRoot) + "\\Spoolers");
        RegistryStore::CreateKey(std::string(kTestRoot) + "\\Spoolers");
        AddSpooler("#1", kSms, "TestSpooler");
        AddSpooler("#2", kMail, "TestSpooler", 1, c.folder);
        m_Messages.m_Texts.clear();
        CSpoolerManager manager(m_LogDir, nullptr);
        EXPECT_FALSE(manager.LoadSpoolers()) << c.name;
        EXPECT_EQ(m_Messages.m_Texts, std::vector<std::string>{"Invalid Spooler Directory : " + c.folder})
            << c.name;
        ASSERT_EQ(manager.Records().size(), 1u) << c.name;
        EXPECT_EQ(manager.Records()[0].Name, kSms) << c.name;
    }
}

// A library without its init export, one whose init returns no object, and a path that does not
// load are all passed over with no message. Each load reports false because fewer plug-ins were
// kept than listed, and only the working ones remain.
TEST_F(PluginManagersTest, LibraryWithoutItsEntryPointIsDroppedSilently) {
    AddSpooler("#1", kSms, "TestSpooler");
    AddSpooler("#2", kMail, "TestSpoolerNoInit");
    AddServer("#1", "Server A", "TestServerNoInit");
    AddServer("#2", "Server B", "TestServerNullObject");
    AddServer("#3", "Server C", "NoSuchLibrary");
    AddServer("#4", "Server D", "TestServer");
    CSpoolerManager spoolers(m_LogDir, nullptr);
    EXPECT_FALSE(spoolers.LoadSpoolers());
    ASSERT_EQ(spoolers.Records().size(), 1u);
    CServerManager servers(m_LogDir, nullptr);
    EXPECT_FALSE(servers.LoadServers());
    ASSERT_EQ(servers.GetCount(), 1);
    EXPECT_STREQ(servers.GetName(0), "Server D");
    EXPECT_EQ(CountTrace("InitServer null"), 1);
    EXPECT_TRUE(m_Messages.m_Texts.empty());
}

// A library without SetDatabaseHandle still loads, because PassDatabaseHandle skips the call when
// the export is missing.
TEST_F(PluginManagersTest, MissingSetDatabaseHandleStillLoads) {
    AddSpooler("#1", kSms, "TestSpoolerNoDatabase");
    AddServer("#1", kPoll, "TestServerNoDatabase");
    CSpoolerManager spoolers(m_LogDir, nullptr);
    EXPECT_TRUE(spoolers.LoadSpoolers());
    CServerManager servers(m_LogDir, nullptr);
    EXPECT_TRUE(servers.LoadServers());
    EXPECT_EQ(CountTrace("SetDatabaseHandle null"), 0);
}

TEST_F(PluginManagersTest, AccessDeniedIsShownAsSuch) {
    AddSpooler("#1", kSms, "TestSpooler");
    RegistryStore::DenyAccessForTest(std::string(kTestRoot) + "\\Spoolers\\#1");
    CSpoolerManager manager(m_LogDir, nullptr);
    EXPECT_FALSE(manager.LoadSpoolers());
    RegistryStore::ClearDeniedForTest();
    EXPECT_EQ(m_Messages.m_Texts, std::vector<std::string>{"Access Denied in Reading Registry Key"});
}

TEST_F(PluginManagersTest, LoadLogsRecordTheTimeAndEachEntryPoint) {
    AddSpooler("#1", kSms, "TestSpooler");
    CSpoolerManager manager(m_LogDir, nullptr);
    ASSERT_TRUE(manager.LoadSpoolers());
    const std::string log = TempHome::Read(m_LogDir + "/Spooler.log");
    // "0x" is how %p prints the entry address here.
    const std::string entry = std::string("\r\n") + kSms + ":0x";
    ASSERT_NE(log.find(entry), std::string::npos) << log;
    EXPECT_GT(log.find(entry), 0u);  // the time comes first, on the same line
    // The first "\n" in the file belongs to the "\r\n" before the entry, so the time has no line
    // break before it and shares no line with the entry.
    EXPECT_EQ(log.find('\n'), log.find(entry) + 1);
}

// Active values 0 and 65536 are both inactive, because only the low 16 bits are kept and 65536 is
// 0x10000. StartAll still makes each object and hands it the folder, but it starts no thread, so
// no InitInstance is traced.
TEST_F(PluginManagersTest, InactiveSpoolerGetsItsObjectAndFolderButNoThreadUntilStartedByName) {
    AddSpooler("#1", kSms, "TestSpooler", 0);
    AddSpooler("#2", kMail, "TestSpooler", 65536);  // only the low 16 bits count: inactive too
    CSpoolerManager manager(m_LogDir, nullptr);
    ASSERT_TRUE(manager.LoadSpoolers());
    manager.StartAll();
    EXPECT_EQ(CountTrace("InitSpooler"), 2);
    EXPECT_EQ(CountTrace("SetSpoolDir " + m_SpoolDir), 2);
    EXPECT_EQ(CountTrace("InitInstance threads 7"), 0);
    EXPECT_FALSE(manager.IsSpoolerActive(kSms));
    EXPECT_FALSE(manager.IsSpoolerActive(kMail));

    // A lower-case name still finds the record, and the start uses the object made earlier, so
    // InitSpooler stays at 2.
    ASSERT_TRUE(manager.StartSpooler("vantrell sms request processor"));
    EXPECT_EQ(CountTrace("InitSpooler"), 2);  // the same object now runs
    EXPECT_TRUE(manager.IsSpoolerActive(kSms));
    EXPECT_TRUE(manager.IsSpoolerRunning("VANTRELL SMS REQUEST PROCESSOR"));
    manager.StopSpooler("Vantrell sms Request processor");
    EXPECT_FALSE(manager.IsSpoolerActive(kSms));
    manager.UnloadAll();
    EXPECT_EQ(CountTrace("~CTestSpooler"), 2);  // the unstarted one is deleted by the host
    // Only the started spooler posts notices, one at its start and one at its stop; the trailing 4
    // is the log type LogTypeOf gives this name.
    EXPECT_EQ(m_Notices.NoticeLines(), (std::vector<std::string>{
                                           "11|Vantrell SMS Request Processor|4",
                                           "15|Vantrell SMS Request Processor|4",
                                       }));
}

// A running spooler takes SMS1.tmp from its folder and posts a notice for it. StopAll waits for
// the thread to end, after which the file is gone and the object has deleted itself.
TEST_F(PluginManagersTest, RunningSpoolerProcessesItsFilesAndStopsCleanly) {
    m_Home.Write("spool/sms/SMS1.tmp", "message");
    AddSpooler("#1", kSms, "TestSpooler");
    CSpoolerManager manager(m_LogDir, nullptr);
    ASSERT_TRUE(manager.LoadSpoolers());
    manager.StartAll();
    // Two notices are awaited, the start's and the file's, in whichever order they arrive.
    ASSERT_TRUE(m_Notices.AwaitCount(2, std::chrono::seconds(20)));
    manager.StopAll();
    EXPECT_FALSE(manager.IsSpoolerRunning(kSms));
    EXPECT_FALSE(std::filesystem::exists(m_SpoolDir + "/SMS1.tmp"));
    // The start notice follows the thread's creation, so the thread's first file may come before it.
    auto lines = m_Notices.NoticeLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "15|Vantrell SMS Request Processor|4");
    // Sorting makes the check independent of whether the file notice came before the start notice;
    // the stop notice was checked as last before sorting.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "11|Vantrell SMS Request Processor|4",
                         "15|Vantrell SMS Request Processor|4",
                         "36|SMS1.tmp|4",
                     }));
    EXPECT_EQ(CountTrace("InitInstance threads 7"), 1);
    EXPECT_EQ(CountTrace("StopRunning"), 1);
    EXPECT_EQ(CountTrace("~CTestSpooler"), 1);
}

// A spooler whose thread ended on its own is still active but not running. A stop then a start by
// name makes a new object, so InitSpooler is traced twice, and it runs a second thread.
TEST_F(PluginManagersTest, SpoolerWhoseThreadEndedByItselfIsReallyStartedAgain) {
    AddSpooler("#1", kSms, "TestSpoolerEndsByItself");
    CSpoolerManager manager(m_LogDir, nullptr);
    ASSERT_TRUE(manager.LoadSpoolers());
    manager.StartAll();
    ASSERT_TRUE(manager.Records()[0].Thread.WaitForEnd(std::chrono::seconds(20)));
    EXPECT_TRUE(manager.IsSpoolerActive(kSms));
    EXPECT_FALSE(manager.IsSpoolerRunning(kSms));

    manager.StopSpooler(kSms);  // what a restart does: stop by name, then start by name
    ASSERT_TRUE(manager.StartSpooler(kSms));
    ASSERT_TRUE(manager.Records()[0].Thread.WaitForEnd(std::chrono::seconds(20)));
    EXPECT_EQ(CountTrace("InitSpooler"), 2);
    EXPECT_EQ(CountTrace("InitInstance threads 7"), 2);
}

// Matching is case-sensitive, so the lower-case copy of the first name gets 0, like an unknown
// name. A name holding both Mail and Error gets Error's type.
TEST_F(PluginManagersTest, SpoolerLogTypeFollowsTheFirstWordInItsName) {
    const struct {
        const char* name;
        std::int32_t type;
    } cases[] = {{"Vantrell SMS Request Processor", 4},
                 {"Vantrell Error Processor", 5},
                 {"Vantrell Mail Request Processor", 1},
                 {"Vantrell Service Request Processor", 4},
                 {"Vantrell Mail Error Processor", 5},
                 {"vantrell sms request processor", 0},
                 {"Something else", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(CSpoolerManager::LogTypeOf(c.name), c.type) << c.name;
    }
}

// Two records share a name, and both take the count, though FindByName alone would reach only the
// first.
TEST_F(PluginManagersTest, ThreadCountByNameReachesEveryRecordOfThatName) {
    AddSpooler("#1", kSms, "TestSpooler", 0);
    AddSpooler("#2", kSms, "TestSpooler", 0);
    CSpoolerManager manager(m_LogDir, nullptr);
    ASSERT_TRUE(manager.LoadSpoolers());
    manager.SetSpoolerThreadCount("VANTRELL SMS REQUEST PROCESSOR", 42);
    EXPECT_EQ(manager.Records()[0].ThreadCount, 42);
    EXPECT_EQ(manager.Records()[1].ThreadCount, 42);
}

// Both servers receive the listed count of 5, while only the active one is started.
TEST_F(PluginManagersTest, ServerStartsStopsAndRestartsByName) {
    AddServer("#1", kPoll, "TestServer");
    AddServer("#2", "Vantrell SMTP Server", "TestServer", 0);
    CServerManager manager(m_LogDir, nullptr);
    ASSERT_TRUE(manager.LoadServers());
    manager.StartAll();
    EXPECT_TRUE(manager.IsServerActive("vantrell sms service request server"));
    EXPECT_FALSE(manager.IsServerActive("Vantrell SMTP Server"));
    EXPECT_EQ(CountTrace("SetThreadCount 5"), 2);
    EXPECT_EQ(CountTrace("Start"), 1);

    manager.StopServer("VANTRELL SMS SERVICE REQUEST SERVER");
    EXPECT_FALSE(manager.IsServerActive(kPoll));
    EXPECT_EQ(CountTrace("server thread ends"), 1);
    // An unknown name starts nothing, and a second start of a running server is refused too.
    EXPECT_FALSE(manager.StartServer("no such server"));
    EXPECT_TRUE(manager.StartServer(kPoll));
    EXPECT_FALSE(manager.StartServer(kPoll));  // already running
    manager.StopAll();
    manager.UnloadAll();
    // UnloadAll deletes both server objects. The one server's thread ended once at each of its two
    // stops.
    EXPECT_EQ(CountTrace("~CTestServer"), 2);
    EXPECT_EQ(CountTrace("server thread ends"), 2);
}

// A server whose start fails stays inactive, both after StartAll and after a start by name.
TEST_F(PluginManagersTest, ServerWhoseStartFailsIsReportedAndLeftInactive) {
    AddServer("#1", kPoll, "TestServerStartFails");
    CServerManager manager(m_LogDir, nullptr);
    ASSERT_TRUE(manager.LoadServers());
    manager.StartAll();
    EXPECT_FALSE(manager.IsServerActive(kPoll));
    EXPECT_FALSE(manager.StartServer(kPoll));
    EXPECT_FALSE(manager.IsServerActive(kPoll));
}

// The server's object stays with the record after its thread ends, so a stop then a start by name
// runs Start on it a second time.
TEST_F(PluginManagersTest, ServerWhoseThreadEndedByItselfCanBeStartedAgain) {
    AddServer("#1", kPoll, "TestServerEndsByItself");
    CServerManager manager(m_LogDir, nullptr);
    ASSERT_TRUE(manager.LoadServers());
    manager.StartAll();
    ASSERT_TRUE(manager.Records()[0].Thread.WaitForEnd(std::chrono::seconds(20)));
    manager.StopServer(kPoll);
    EXPECT_TRUE(manager.StartServer(kPoll));
    EXPECT_EQ(CountTrace("Start"), 2);
}

// The console's pages drive either kind through the same operations by name.
TEST_F(PluginManagersTest, BothKindsAnswerTheSameOperationsByName) {
    AddSpooler("#1", kSms, "TestSpooler", 0);
    AddServer("#1", kPoll, "TestServer", 0);
    CSpoolerManager spoolers(m_LogDir, nullptr);
    CServerManager servers(m_LogDir, nullptr);
    ASSERT_TRUE(spoolers.LoadSpoolers());
    ASSERT_TRUE(servers.LoadServers());
    const struct {
        const char* name;
        PluginManager& manager;
        std::string plugin;
        std::int32_t listedThreads;
    } cases[] = {
        {"spoolers", spoolers, kSms, 7},
        {"servers", servers, kPoll, 5},
    };
    for (const auto& c : cases) {
        PluginManager& manager = c.manager;
        std::string lower = c.plugin;
        // The lower-case copy shows that every by-name operation ignores case.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char ch) { return std::tolower(ch); });
        ASSERT_TRUE(manager.StartAll()) << c.name;
        EXPECT_FALSE(manager.IsActive(c.plugin)) << c.name << ": listed inactive, so not started";
        EXPECT_FALSE(manager.IsRunning(c.plugin)) << c.name;
        EXPECT_EQ(manager.GetThreadCount(lower), c.listedThreads) << c.name;
        manager.SetThreadCount(lower, 3);
        EXPECT_EQ(manager.GetThreadCount(c.plugin), 3) << c.name;
        EXPECT_EQ(manager.GetThreadCount("no such plug-in"), -1) << c.name;

        ASSERT_TRUE(manager.Start(lower)) << c.name;
        EXPECT_TRUE(manager.IsActive(c.plugin)) << c.name;
        EXPECT_TRUE(manager.IsRunning(lower)) << c.name;
        EXPECT_FALSE(manager.Start(c.plugin)) << c.name << ": already running";
        manager.Stop(lower);
        EXPECT_FALSE(manager.IsActive(c.plugin)) << c.name;
        EXPECT_FALSE(manager.IsRunning(c.plugin)) << c.name;

        EXPECT_EQ(manager.GetCount(), 1) << c.name;
        EXPECT_EQ(manager.GetName(0), c.plugin) << c.name;
        EXPECT_EQ(manager.GetName(1), nullptr) << c.name;
        manager.UnloadAll();
        EXPECT_EQ(manager.GetCount(), 0) << c.name;
    }
    // The new count of 3 is traced once in all, by the server at the start made after
    // SetThreadCount. The spooler passes a count only to a newly made object, and this start
    // reuses the one StartAll made.
    EXPECT_EQ(CountTrace("SetThreadCount 3"), 1) << "a server takes the count at its next start";
}

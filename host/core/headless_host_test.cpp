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
#include <functional>
#include <string>
#include <vector>

#include "host/core/host_test_support.h"
#include "testing/support/child_process.h"
#include "testing/support/file_modes.h"
#include "testing/support/refusing_simulator_port.h"
#include "testing/support/temp_home.h"

namespace {

// Paths of the host and setup programs in the build's binary folder. The fixture skips every test
// when setup is missing.
const std::string kHost = std::string(VANTRELL_BIN_DIR) + "/vantrell";
const std::string kSetup = std::string(VANTRELL_BIN_DIR) + "/vantrell-setup";

// Counts matches that may overlap, because each search restarts one character after the previous
// hit. For example, "aa" occurs in "aaaa" 3 times.
int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Every test makes an instance of its own with vantrell-setup; where the program is not built, the
// test is skipped.
class HeadlessHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kSetup)) {
            GTEST_SKIP() << "vantrell-setup is not built";
        }
    }
    // Runs vantrell-setup for `home`; a failure fails the test (call it in ASSERT_NO_FATAL_FAILURE).
    static void MakeInstance(const std::string& home, const std::vector<std::string>& extra_env = {}) {
        // Setup must exit with 0, and its output is shown when it does not.
        ChildProcess setup({kSetup, "--home", home}, extra_env);
        ASSERT_TRUE(setup.Started());
        ASSERT_EQ(setup.Wait(), 0) << setup.Output();
        // With extra environment the instance is not the one the registry store uses, so the
        // simulator channels are pointed by the caller itself.
        if (extra_env.empty()) {  // the instance the registry store uses (VANTRELL_HOME)
            ASSERT_TRUE(PointSimulatorChannelsAtARefusingPort());
        }
    }
    // Lists the test spooler on `spool` (4 threads) and the test server (6 threads) as the only plug-ins.
    static void ListTestPlugins(const std::string& spool) {
        // Both plug-in keys are deleted first, so only the two test entries remain, whatever setup
        // wrote.
        const std::string root = kTestRoot;
        RegistryStore::DeleteKey(root + "\\Spoolers");
        RegistryStore::DeleteKey(root + "\\Servers");
        WritePluginEntry("Spoolers", "#1", "Vantrell SMS Request Processor", TestPlugin("TestSpooler"), 1, 4,
                         spool);
        WritePluginEntry("Servers", "MessageServer", "Vantrell SMS Service Request Server",
                         TestPlugin("TestServer"), 1, 6);
    }
};

}  // namespace

TEST_F(HeadlessHostTest, FreshInstanceWithTheTestPluginsRunsAndStopsCleanlyOnSigterm) {
    TempHome home;
    ASSERT_NO_FATAL_FAILURE(MakeInstance(home.Path()));
    const std::string spool = home.Path() + "/spool/test";
    std::filesystem::create_directories(spool);
    ListTestPlugins(spool);
    // One message waits in the spool before the start, so the spooler has exactly one file to
    // process and remove.
    home.Write("spool/test/SMS0001.tmp", "hello <b>");

    ChildProcess host({kHost, "--headless"}, {"VANTRELL_TIMING_SCALE=0.01"});
    ASSERT_TRUE(host.Started());
    // Each notice is awaited for up to 60 seconds; on a timeout the output so far is shown.
    ASSERT_TRUE(host.AwaitOutput("| Processing Message | SMS0001.tmp", std::chrono::seconds(60)))
        << host.Output();
    ASSERT_TRUE(host.AwaitOutput("| Vantrell Message Server Started | Test Server (6 threads)",
                                 std::chrono::seconds(60)))
        << host.Output();
    ASSERT_TRUE(host.AwaitOutput("| Vantrell Spool Processor Started | Vantrell SMS Request Processor",
                                 std::chrono::seconds(60)))
        << host.Output();
    // SIGTERM must stop the plug-ins and end the host with status 0.
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(), 0) << host.Output();

    const std::string& out = host.Output();
    // The stop notices are counted with their trailing newline, and each must appear exactly once;
    // two would mean a plug-in was stopped twice.
    EXPECT_EQ(Occurrences(out, "| Vantrell Spool Processor Stopped | Vantrell SMS Request Processor\n"), 1)
        << out;
    EXPECT_EQ(Occurrences(out, "| Vantrell Message Server Stopped | Test Server\n"), 1) << out;
    // The processed message file is gone from the spool.
    EXPECT_FALSE(std::filesystem::exists(spool + "/SMS0001.tmp"));

    // Spoolers stop before servers; everything made is deleted before the libraries go.
    const auto trace = PluginTrace();
    // Index of the first trace line equal to the argument; a missing line gives the trace's
    // length.
    const auto position = [&trace](const std::string& line) {
        return std::find(trace.begin(), trace.end(), line) - trace.begin();
    };
    // Each of the two plug-ins receives the connection once.
    EXPECT_EQ(CountTrace("SetDatabaseHandle connection"), 2);
    EXPECT_EQ(CountTrace("~CTestSpooler"), 1);
    EXPECT_EQ(CountTrace("~CTestServer"), 1);
    EXPECT_LT(position("StopRunning"), position("Stop"));

    // Every .html file in the logs folder is joined, so the counts below cover all statistics
    // pages.
    std::string statistics;
    for (const auto& entry : std::filesystem::directory_iterator(home.Path() + "/logs")) {
        if (entry.path().extension() == ".html") {
            statistics += TempHome::Read(entry.path().string());
        }
    }
    EXPECT_EQ(Occurrences(statistics, "<TD>Vantrell Started</TD>"), 1);
    EXPECT_EQ(Occurrences(statistics, "<TD>Processing Message</TD><TD>SMS0001.tmp</TD>"), 1);
    EXPECT_EQ(Occurrences(statistics, "<TD>Vantrell Stopped</TD>"), 1);
    // In the statistics, the spool processor's stop comes before the host's own stop.
    EXPECT_LT(statistics.find("Vantrell Spool Processor Stopped"), statistics.find("Vantrell Stopped"));
    // Spooler.log holds a CRLF-led line with the spooler's name followed by ":0x".
    EXPECT_NE(TempHome::Read(home.Path() + "/logs/Spooler.log").find("\r\nVantrell SMS Request Processor:0x"),
              std::string::npos);
}

// The listed plug-in library does not exist, so the host ends with 1 and prints the spooler
// manager's error.
TEST_F(HeadlessHostTest, MissingPluginShowsTheManagerErrorOnStandardErrorAndEnds) {
    TempHome home;
    ASSERT_NO_FATAL_FAILURE(MakeInstance(home.Path()));
    const std::string root = kTestRoot;
    RegistryStore::DeleteKey(root + "\\Spoolers");
    RegistryStore::DeleteKey(root + "\\Servers");
    WritePluginEntry("Spoolers", "#1", "Vantrell SMS Request Processor", home.Path() + "/missing.so", 1, 4,
                     home.Path() + "/spool");
    ChildProcess host({kHost, "--headless"}, {});
    EXPECT_EQ(host.Wait(), 1);
    EXPECT_NE(host.Output().find("Vantrell: Spooler Manager Error\n"), std::string::npos) << host.Output();
}

// A key an operator guessed for the thread count: the read error and the manager's error stay, and the
// line after the first names the key.
TEST_F(HeadlessHostTest, AGuessedSpoolerKeyIsNamedAfterTheReadError) {
    TempHome home;
    ASSERT_NO_FATAL_FAILURE(MakeInstance(home.Path()));
    const std::string spoolers = std::string(kTestRoot) + "\\Spoolers";
    ASSERT_EQ(RegistryStore::CreateKey(spoolers + "\\Kestlebury"), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteDword(spoolers + "\\Kestlebury", "ThreadCount", 1), kRegistrySuccess);
    ChildProcess host({kHost, "--headless"}, {});
    EXPECT_EQ(host.Wait(), 1);
    EXPECT_NE(
        host.Output().find("Vantrell: Error in Reading Registry Key\n  " + spoolers +
                           "\\#3: no such key (the list's 3 subkeys are to be named #1 to #3; Kestlebury "
                           "is not)\nVantrell: Spooler Manager Error\n"),
        std::string::npos)
        << host.Output();
}

TEST_F(HeadlessHostTest, BadDataSourceIsShownBeforeAnyPluginLoads) {
    TempHome home;
    ASSERT_NO_FATAL_FAILURE(MakeInstance(home.Path()));
    std::filesystem::remove(home.Path() + "/odbc.ini");
    ChildProcess host({kHost, "--headless"}, {});
    EXPECT_EQ(host.Wait(), 1);
    EXPECT_NE(host.Output().find("Vantrell: Unable to connect to Database. Please check the DSN settings."),
              std::string::npos)
        << host.Output();
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/logs/Spooler.log"));
}

// A data source that is not the database setup made: the host refuses to start with one line naming
// the data source, the database file and the driver's own message, before any plug-in or message is
// touched, and no database file appears where there was none.
TEST_F(HeadlessHostTest, ADataSourceThatIsNotTheSetUpDatabaseStopsTheStartWithOneLine) {
    // The prefix ends with a blank because each case's detail follows on the same line.
    const std::string kRefused = "Vantrell: Unable to connect to Database. Please check the DSN settings. ";
    const struct {
        const char* name;
        std::function<void(const TempHome&)> damage;
        std::string detail;  // after kRefused; "HOME" stands for the instance folder
        bool database_left;  // whether vantrell.db exists afterwards
    } cases[] = {
        {"database deleted",
         [](const TempHome& home) { std::filesystem::remove(home.Path() + "/vantrell.db"); },
         "Data source \"Vantrell\" (defined in HOME/odbc.ini), database file HOME/vantrell.db (no such "
         "file): [HY000] [unixODBC][SQLite]connect failed\n",
         false},
        {"database of random bytes",
         [](const TempHome& home) {
             // Fills the file with a pattern that is the same on every run and is not a database
             // file.
             std::string noise(4096, '\0');
             for (std::size_t i = 0; i < noise.size(); ++i) {
                 noise[i] = static_cast<char>((i * 7919u + 13u) % 251u);
             }
             home.Write("vantrell.db", noise);
         },
         "Data source \"Vantrell\" (defined in HOME/odbc.ini), database file HOME/vantrell.db: reading table "
         "tblSMSSent: [HY000] [SQLite]file is not a database (26)\n",
         true},
        {"data source missing",
         [](const TempHome& home) { std::filesystem::remove(home.Path() + "/odbc.ini"); },
         // The driver manager leaves an empty file where it found none.
         "Data source \"Vantrell\" is defined in none of HOME/odbc.ini (empty file), so no database file is "
         "named: [IM002] [unixODBC][Driver Manager]Data source name not found and no default driver "
         "specified\n",
         true},
        // An instance set up before its data source forbade the driver to make the database: the
        // driver makes a new one, which holds none of the tables.
        {"older data source, database deleted",
         [](const TempHome& home) {
             std::filesystem::remove(home.Path() + "/vantrell.db");
             std::string ini = TempHome::Read(home.Path() + "/odbc.ini");
             // Removing this 10-character line lets the driver make a new, empty database.
             ini.replace(ini.find("NoCreat=1\n"), 10, "");
             home.Write("odbc.ini", ini);
         },
         "Data source \"Vantrell\" (defined in HOME/odbc.ini), database file HOME/vantrell.db: reading "
         "table tblSMSSent: [HY000] [SQLite]no such table: tblSMSSent (1)\n",
         true},
    };
    for (const auto& c : cases) {
        TempHome home;
        ASSERT_NO_FATAL_FAILURE(MakeInstance(home.Path()));
        const std::string spool = home.Path() + "/spool/test";
        std::filesystem::create_directories(spool);
        ListTestPlugins(spool);
        home.Write("spool/test/SMS0001.tmp", "hello");
        // Each case gets a fresh instance with the test plug-ins and a waiting message before it
        // is damaged.
        c.damage(home);

        ChildProcess host({kHost, "--headless"}, {});
        EXPECT_EQ(host.Wait(), 1) << c.name << "\n" << host.Output();
        std::string detail = c.detail;
        // Replaces every "HOME" with the instance path. The search resumes after the inserted
        // path, so a "HOME" inside the path is not replaced again.
        for (auto at = detail.find("HOME"); at != std::string::npos; at = detail.find("HOME", at)) {
            detail.replace(at, 4, home.Path());
            at += home.Path().size();
        }
        EXPECT_NE(host.Output().find(kRefused + detail), std::string::npos) << c.name << "\n"
                                                                            << host.Output();
        // The connection message appears exactly once: the failure is reported a single time.
        EXPECT_EQ(host.Occurrences("Unable to connect to Database"), 1) << c.name << "\n" << host.Output();
        EXPECT_EQ(std::filesystem::exists(home.Path() + "/vantrell.db"), c.database_left) << c.name;
        // No plug-in trace, no Spooler.log and the message still in the spool show that the start
        // was refused before any plug-in loaded.
        EXPECT_TRUE(PluginTrace().empty()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(home.Path() + "/logs/Spooler.log")) << c.name;
        EXPECT_TRUE(std::filesystem::exists(spool + "/SMS0001.tmp")) << c.name;
    }
}

// Rerunning setup puts NoCreat=1 back. The host must then fail with "no such file" and must not
// make a new database.
TEST_F(HeadlessHostTest, SetupRunAgainOnAnOlderInstanceKeepsTheDriverFromMakingItsDatabase) {
    TempHome home;
    ASSERT_NO_FATAL_FAILURE(MakeInstance(home.Path()));
    const std::string ini_path = home.Path() + "/odbc.ini";
    std::string older = TempHome::Read(ini_path);
    const auto entry = older.find("NoCreat=1\n");
    ASSERT_NE(entry, std::string::npos) << older;
    // 10 is the length of "NoCreat=1\n".
    older.erase(entry, 10);
    home.Write("odbc.ini", older);

    ASSERT_NO_FATAL_FAILURE(MakeInstance(home.Path()));
    EXPECT_NE(TempHome::Read(ini_path).find("NoCreat=1\n"), std::string::npos);
    std::filesystem::remove(home.Path() + "/vantrell.db");
    ChildProcess host({kHost, "--headless"}, {});
    EXPECT_EQ(host.Wait(), 1) << host.Output();
    EXPECT_NE(host.Output().find("vantrell.db (no such file): "), std::string::npos) << host.Output();
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/vantrell.db"));
}

TEST_F(HeadlessHostTest, UnderUmask000NothingMadeIsWritableByOthersAndPeerControlBytesAreEscaped) {
    TempHome parent;
    const std::string home = parent.Path() + "/instance";
    {
        // With umask 0 nothing is masked, so every mode checked below is exactly the mode the
        // programs asked for.
        ScopedUmask open_umask(0);
        ASSERT_NO_FATAL_FAILURE(MakeInstance(home, {"VANTRELL_HOME=" + home}));
    }
    EXPECT_EQ(ModeOf(home), 0755u);
    EXPECT_EQ(ModeOf(home + "/registry.reg"), 0600u);

    ::setenv("VANTRELL_HOME", home.c_str(), 1);  // the parent's TempHome restores the old value
    ASSERT_TRUE(PointSimulatorChannelsAtARefusingPort());
    const std::string spool = home + "/spool/test";
    std::filesystem::create_directories(spool);
    std::filesystem::permissions(spool, std::filesystem::perms(0755));
    ListTestPlugins(spool);
    // A name as a peer could choose it: a terminal title sequence.
    const std::string hostile = spool + "/SMS\x1b]0;owned\x07.tmp";
    // Made directly with open so the name keeps its control bytes.
    const int fd = ::open(hostile.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "hello", 5), 5);
    ASSERT_EQ(::close(fd), 0);

    {
        ScopedUmask open_umask(0);
        ChildProcess host({kHost, "--headless"}, {"VANTRELL_TIMING_SCALE=0.01"});
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(
            host.AwaitOutput("| Processing Message | SMS\\x1B]0;owned\\x07.tmp\n", std::chrono::seconds(60)))
            << host.Output();
        ASSERT_TRUE(host.AwaitOutput("| Vantrell Spool Processor Started | Vantrell SMS Request Processor",
                                     std::chrono::seconds(60)))
            << host.Output();
        host.Signal(SIGTERM);
        EXPECT_EQ(host.Wait(), 0) << host.Output();
        EXPECT_EQ(host.Output().find('\x1b'), std::string::npos) << host.Output();
    }

    // The logs are readable by the group but by no one else.
    EXPECT_EQ(ModeOf(home + "/logs/Spooler.log"), 0640u);
    EXPECT_EQ(ModeOf(home + "/logs/Server.log"), 0640u);
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        const std::string path = entry.path().string();
        // Nothing under the instance may be writable by the group or others (bits 0022).
        EXPECT_EQ(ModeOf(path) & 0022, 0u) << path << " is writable by others: " << std::oct << ModeOf(path);
        ++files;
    }
    // More than 10 entries shows that the walk above really covered the instance.
    EXPECT_GT(files, 10);
}

// The start gate refuses with a reason and status 1, first for an empty Administrator value and
// then for a LogDir that is not a folder.
TEST_F(HeadlessHostTest, ASilentStartGateSaysWhyOnStandardError) {
    TempHome home;
    ASSERT_NO_FATAL_FAILURE(MakeInstance(home.Path()));
    const std::string system = std::string(kTestRoot) + "\\System";
    ASSERT_EQ(RegistryStore::WriteString(system, "Administrator", ""), kRegistrySuccess);
    {
        ChildProcess host({kHost, "--headless"}, {});
        EXPECT_EQ(host.Wait(), 1);
        EXPECT_NE(
            host.Output().find("vantrell: not started: SOFTWARE\\Dunmarrow\\Vantrell\\System\\Administrator "
                               "is empty or missing\n"),
            std::string::npos)
            << host.Output();
    }
    // A non-empty Administrator value lets the gate pass that check, so the LogDir check is the
    // one that refuses.
    ASSERT_EQ(RegistryStore::WriteString(system, "Administrator", "ops@example.org"), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteString(system, "LogDir", home.Path() + "/gone"), kRegistrySuccess);
    ChildProcess host({kHost, "--headless"}, {});
    EXPECT_EQ(host.Wait(), 1);
    EXPECT_NE(host.Output().find("vantrell: not started: SOFTWARE\\Dunmarrow\\Vantrell\\System\\LogDir (\"" +
                                 home.Path() + "/gone\") is not an existing folder\n"),
              std::string::npos)
        << host.Output();
}

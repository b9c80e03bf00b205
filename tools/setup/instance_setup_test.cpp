/*
 * Runs InstanceSetup end to end on a temporary instance folder and checks the outcome through the
 * filesystem and the registry key class. RunSetup builds a fresh InstanceSetup for every run with
 * fixed library and program folders, so expected plug-in paths such as
 * /opt/vantrell/lib/Kestlebury.so follow from them. It turns each reported failure into a test
 * failure and keeps the report for counting written values. Most tests run setup, change something
 * as an operator would, run it again, and then check what was kept, what was filled in and how
 * many values were written.
 */
#include "tools/setup/instance_setup.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdio>
#include <filesystem>

#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/deployment_config.h"
#include "platform/protected_value.h"
#include "testing/support/temp_home.h"
#include "tools/setup/data_source_files.h"

namespace fs = std::filesystem;
namespace RL = RegistryLayout;

namespace {

// Keeps the permission, set-id and sticky bits only. It returns 0 when stat fails, so a missing
// file fails any mode check.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// Reads one key below the configuration root through the registry key class.
class RegistryReader {
public:
    explicit RegistryReader(const std::string& key) : m_Key(HKEY_LOCAL_MACHINE) {
        // Open only when both the configuration root and the subkey open. Tests that expect a key
        // to be absent check IsOpen.
        m_bOpen = m_Key.OpenKey(RL::kRoot) && m_Key.OpenSubKey(key);
    }
    bool IsOpen() const { return m_bOpen; }
    std::string Text(const std::string& name) { return m_Key.QueryStringValue(name); }
    DWORD Number(const std::string& name) { return m_Key.QueryDWORDValue(name); }
    CRegistryKey& Key() { return m_Key; }

private:
    CRegistryKey m_Key;
    bool m_bOpen = false;
};

}  // namespace

class InstanceSetupTest : public ::testing::Test {
protected:
    TempHome m_Home;

    bool RunSetup(bool force = false) {
        SetupOptions options;
        options.Home = m_Home.Path();
        // These two folders decide every DLLLocation, QuenbridgeDll and wizard Path the tests
        // below expect.
        options.Folders = {"/opt/vantrell/lib", "/opt/vantrell/bin"};
        options.ForceDefaults = force;
        InstanceSetup setup(options);
        bool ok = setup.Run();
        // Copied before the setup object goes out of scope, so ValuesWritten can be checked after
        // RunSetup returns.
        m_LastReport = setup.Report();
        for (const std::string& failure : m_LastReport.Failures()) {
            ADD_FAILURE() << failure;
        }
        return ok;
    }
    std::string At(const std::string& relative) const { return m_Home.Path() + "/" + relative; }

    SetupReport m_LastReport;
};

TEST_F(InstanceSetupTest, EmptyFolderBecomesAnInstanceWithFoldersFilesAndKey) {
    ASSERT_TRUE(RunSetup());

    // The numbered folders 1 and 5 are the ends of the default priority range (MinPriority 1 and
    // MaxPriority 5, checked in the next test). MakePriorityFolders makes them from the registry,
    // alongside InProccess and Failed.
    for (const char* folder :
         {"spool/Kestlebury", "spool/Kestlebury/1", "spool/Kestlebury/5", "spool/Kestlebury/InProccess",
          "spool/Kestlebury/Failed", "spool/mail", "spool/error", "spool/request", "logs/Vantrell",
          "logs/Kestlebury", "logs/Tolvarn", "logs/Hollinbrake", "logs/Quenbridge", "logs/Monitor", "run",
          "keys", "dev"}) {
        EXPECT_TRUE(fs::is_directory(At(folder))) << folder;
    }
    EXPECT_EQ(ModeOf(At("keys")), 0700u);
    EXPECT_EQ(ModeOf(At("keys/machine.key")), 0600u);
    // The machine key holds exactly 32 bytes and only its owner may read it, inside a keys folder
    // of mode 0700.
    EXPECT_EQ(fs::file_size(At("keys/machine.key")), 32u);
    EXPECT_EQ(ModeOf(At("deployment.conf")), 0600u);
    EXPECT_EQ(TempHome::Read(At("deployment.conf")), DeploymentConfigTemplate());

    std::string odbc = TempHome::Read(At("odbc.ini"));
    EXPECT_NE(odbc.find("[Vantrell]\n"), std::string::npos) << odbc;
    EXPECT_NE(odbc.find("Database=" + At("vantrell.db") + "\n"), std::string::npos) << odbc;
    std::string driver = FindSqliteOdbcDriver();
    // Asserted only after the odbc.ini checks, so those still report when no driver is found.
    ASSERT_FALSE(driver.empty()) << "libsqliteodbc is part of the build dependencies";
    EXPECT_NE(TempHome::Read(At("odbcinst.ini")).find("Driver=" + driver + "\n"), std::string::npos);
}

TEST_F(InstanceSetupTest, RegistryHoldsEveryValueNoComponentWrites) {
    ASSERT_TRUE(RunSetup());
    const std::string spool = At("spool/Kestlebury");
    // Each row gives a key below the root, a value name and the expected text. Instance paths are
    // built with At, so they follow the temporary folder.
    const struct {
        const char* key;
        const char* name;
        std::string text;
    } strings[] = {
        {"System", "Administrator", "admin@localhost"},
        {"System", "LogDir", At("logs")},
        {"System", "ErrorSpoolDir", At("spool/error")},
        {"System", "RequestSpoolDir", At("spool/request")},
        {"System", "DBUser", "sa"},
        {"Domains", "1", "localhost"},
        {"Spoolers\\#1", "Name", "Vantrell SMS Request Processor"},
        {"Spoolers\\#1", "DLLLocation", "/opt/vantrell/lib/Kestlebury.so"},
        {"Spoolers\\#1", "SpoolDir", spool},
        {"Spoolers\\#2", "Name", "Vantrell Mail Request Processor"},
        {"Spoolers\\#2", "DLLLocation", "/opt/vantrell/lib/Hollinbrake.so"},
        {"Spoolers\\#2", "SpoolDir", At("spool/mail")},
        {"Servers\\MessageServer", "Name", "Vantrell SMS Service Request Server"},
        {"Servers\\MessageServer", "DLLLocation", "/opt/vantrell/lib/Tolvarn.so"},
        {"Servers\\MessageServer", "MessageFolder", spool},
        {"Feeders", "Protocol", "SIMULATOR"},
        {"Feeders\\SIMULATOR", "IpAddress", "127.0.0.1"},
        {"Receivers", "Protocol", "SIMULATOR"},
        {"Receivers\\SIMULATOR", "IpAddress", "127.0.0.1"},
        {"Feeders\\GSMMODEM", "QuenbridgeDll", "/opt/vantrell/lib/Quenbridge.so"},
        {"Feeders\\CDMAMODEM", "QuenbridgeDll", "/opt/vantrell/lib/Quenbridge.so"},
        {"Receivers\\GSMMODEM", "QuenbridgeDll", "/opt/vantrell/lib/Quenbridge.so"},
        {"Receivers\\CDMAMODEM", "QuenbridgeDll", "/opt/vantrell/lib/Quenbridge.so"},
        {"Receivers\\XML", "XMLFilePath", At("messages.xml")},
        {"Debug Logs\\Vantrell", "LogDir", At("logs/Vantrell")},
        {"Debug Logs\\Quenbridge", "LogDir", At("logs/Quenbridge")},
        {"Monitor\\Debug Logs\\Kestlebury", "LogDir", At("logs/Monitor")},
        {"Wizards\\#1", "Name", "Config"},
        {"Wizards\\#1", "Path", "/opt/vantrell/bin/pendlewick"},
    };
    for (const auto& c : strings) {
        RegistryReader key(c.key);
        EXPECT_TRUE(key.IsOpen()) << c.key;
        EXPECT_EQ(key.Text(c.name), c.text) << c.key << "\\" << c.name;
    }
    const struct {
        const char* key;
        const char* name;
        DWORD number;
    } numbers[] = {
        {"System", "FailureLimit", 3},
        {"System", "SMSMaxAge", 60},
        {"System", "IdDialog", 1},
        {"Spoolers\\#1", "Active", 1},
        {"Spoolers\\#1", "ThreadCount", 15},
        {"Spoolers\\#2", "Active", 1},
        {"Servers\\MessageServer", "Active", 1},
        {"Servers\\MessageServer", "ThreadCount", 25},
        {"Servers\\MessageServer", "MinPriority", 1},
        {"Servers\\MessageServer", "MaxPriority", 5},
        {"Feeders\\SIMULATOR", "MsgSize", 160},
        {"Debug Logs\\Vantrell", "LoggingLevel", 0},
        {"Debug Logs\\Kestlebury", "LoggingLevel", 0},
        {"Debug Logs\\Tolvarn", "LoggingLevel", 0},
        {"Debug Logs\\Hollinbrake", "LoggingLevel", 0},
        {"Debug Logs\\Quenbridge", "LoggingLevel", 0},
        {"Monitor\\Debug Logs\\Kestlebury", "LoggingLevel", 0},
    };
    for (const auto& c : numbers) {
        RegistryReader key(c.key);
        EXPECT_EQ(key.Number(c.name), c.number) << c.key << "\\" << c.name;
    }
    RegistryReader feeder("Feeders\\SIMULATOR");
    // Only required to be nonzero; the test fixes no port number.
    EXPECT_NE(feeder.Number("Port"), 0u);
    // A key that must not exist, so IsOpen is expected to be false.
    EXPECT_FALSE(RegistryReader("Monitor\\Kestlebury").IsOpen()) << "the spooler monitor stays off";
}

TEST_F(InstanceSetupTest, PasswordsAreStoredProtectedAndReadBackInClear) {
    ASSERT_TRUE(RunSetup());
    const struct {
        const char* key;
        const char* name;
        std::string clear;
    } cases[] = {
        {"System", "DBPass", DefaultDeploymentConfig().DbPassword},
        {"Feeders\\SIMULATOR", "Password", "simulator"},
        {"Receivers\\SIMULATOR", "Password", "delivery"},
    };
    // Each secret must be stored in protected form and must not contain its clear text. It must
    // still come back in clear through QueryProtectedValue.
    for (const auto& c : cases) {
        RegistryReader key(c.key);
        std::string stored;
        ASSERT_TRUE(key.Key().ReadStringValue(c.name, stored)) << c.key;
        EXPECT_TRUE(IsProtectedValue(stored)) << c.key << ": " << stored;
        EXPECT_EQ(stored.find(c.clear), std::string::npos) << c.key;
        EXPECT_EQ(key.Key().QueryProtectedValue(c.name), c.clear) << c.key;
    }
    // The registry file on disk must not hold the database password as a quoted string either.
    EXPECT_EQ(TempHome::Read(At("registry.reg")).find("\"" + DefaultDeploymentConfig().DbPassword + "\""),
              std::string::npos);
}

TEST_F(InstanceSetupTest, DataSourceLoginComesFromDeploymentConf) {
    // The password contains '='. The expectations show that only the first '=' on a line separates
    // the name from the value.
    m_Home.Write("deployment.conf", "DbUser=gateway\nDbPassword=pw=with=equals\n");
    ASSERT_TRUE(RunSetup());
    RegistryReader system("System");
    EXPECT_EQ(system.Text("DBUser"), "gateway");
    EXPECT_EQ(system.Key().QueryProtectedValue("DBPass"), "pw=with=equals");
    // A deployment.conf with content is kept byte for byte.
    EXPECT_EQ(TempHome::Read(At("deployment.conf")), "DbUser=gateway\nDbPassword=pw=with=equals\n");
    std::remove(At("deployment.conf").c_str());
    // The deployment copy is process-wide. Without this reload, later tests would see this test's
    // login.
    ReloadDeployment();  // the process-wide copy read this test's file: back to the defaults
}

TEST_F(InstanceSetupTest, SecondRunKeepsChangedValuesKeyFilesAndDatabase) {
    ASSERT_TRUE(RunSetup());
    {
        // Edits an operator could make: a changed string and number, a deleted value, a deleted
        // domain, a deleted spooler entry, and a wizard list emptied as an interrupted first run
        // leaves it.
        CRegistryKey key(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(key.OpenKey(RL::kRoot));
        ASSERT_TRUE(key.OpenSubKey("System"));
        key.SetStringValue("Administrator", "ops@example.org");
        key.SetDWORDValue("FailureLimit", 9);
        ASSERT_TRUE(key.DeleteValue("SMSMaxAge"));
        ASSERT_TRUE(key.OpenSubKey("Domains"));
        ASSERT_TRUE(key.DeleteValue("1"));  // the operator serves no domain
        CRegistryKey spoolers(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(spoolers.OpenKey(std::string(RL::kRoot) + "\\Spoolers"));
        ASSERT_TRUE(spoolers.DeleteSubKey("#2"));  // and runs no mail spooler
        CRegistryKey wizards(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(wizards.OpenKey(std::string(RL::kRoot) + "\\Wizards"));
        ASSERT_TRUE(wizards.DeleteSubKey("#1"));  // as an interrupted first run leaves a list
    }
    // The odbc.ini is replaced with foreign content and a queued spool file is added. Together
    // with the three snapshots below, these must survive the second run unchanged.
    m_Home.Write("odbc.ini", "[Vantrell]\nDriver=PostgreSQL Unicode\n");
    m_Home.Write("spool/Kestlebury/3/SMS1.tmp", "queued");
    const std::string key = TempHome::Read(At("keys/machine.key"));
    const std::string database = TempHome::Read(At("vantrell.db"));
    const std::string conf = TempHome::Read(At("deployment.conf"));

    ASSERT_TRUE(RunSetup());

    RegistryReader system("System");
    EXPECT_EQ(system.Text("Administrator"), "ops@example.org");
    EXPECT_EQ(system.Number("FailureLimit"), 9u);
    EXPECT_EQ(system.Number("SMSMaxAge"), 60u) << "a missing value is filled in";
    // Unlike SMSMaxAge, the deleted domain value is not written back.
    EXPECT_EQ(RegistryReader("Domains").Text("1"), "");
    EXPECT_FALSE(RegistryReader("Spoolers\\#2").IsOpen()) << "entries are added only to an empty list";
    EXPECT_EQ(RegistryReader("Wizards\\#1").Text("Name"), "Config");
    // Three values: SMSMaxAge, plus Name and Path of the wizard entry re-added to the emptied
    // list. The Spoolers list still held #1, so #2 stays deleted.
    EXPECT_EQ(m_LastReport.ValuesWritten(), 3);  // SMSMaxAge, the wizard's Name and Path
    EXPECT_EQ(TempHome::Read(At("keys/machine.key")), key);
    EXPECT_EQ(TempHome::Read(At("vantrell.db")), database);
    EXPECT_EQ(TempHome::Read(At("deployment.conf")), conf);
    EXPECT_EQ(TempHome::Read(At("odbc.ini")), "[Vantrell]\nDriver=PostgreSQL Unicode\n");
    EXPECT_EQ(TempHome::Read(At("spool/Kestlebury/3/SMS1.tmp")), "queued");
}

TEST_F(InstanceSetupTest, EmptyDataSourceFilesLeftBeforeSetUpAreWrittenAfresh) {
    // unixODBC leaves an empty odbcinst.ini behind when a program connects before the instance exists.
    m_Home.Write("odbcinst.ini", "");
    m_Home.Write("odbc.ini", "");

    ASSERT_TRUE(RunSetup());

    EXPECT_NE(TempHome::Read(At("odbcinst.ini")).find("Driver="), std::string::npos)
        << TempHome::Read(At("odbcinst.ini"));
    EXPECT_NE(TempHome::Read(At("odbc.ini")).find("[Vantrell]"), std::string::npos);
    // 0644: the data source file may be read by others, unlike deployment.conf and the machine
    // key.
    EXPECT_EQ(ModeOf(At("odbc.ini")), 0644u);
}

TEST_F(InstanceSetupTest, ForceDefaultsRewritesValuesButKeepsListsAndKey) {
    ASSERT_TRUE(RunSetup());
    {
        CRegistryKey key(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(key.OpenKey(RL::kRoot));
        ASSERT_TRUE(key.OpenSubKey("Spoolers\\#1"));
        key.SetDWORDValue("ThreadCount", 40);
    }
    const std::string key = TempHome::Read(At("keys/machine.key"));
    // With force, ThreadCount goes back from 40 to the default 15. No list entry beyond the
    // default ones appears, and the machine key stays the same.
    ASSERT_TRUE(RunSetup(true));
    EXPECT_EQ(RegistryReader("Spoolers\\#1").Number("ThreadCount"), 15u);
    EXPECT_EQ(RegistryReader("Spoolers\\#3").IsOpen(), false);
    EXPECT_EQ(TempHome::Read(At("keys/machine.key")), key);
}

TEST_F(InstanceSetupTest, TheHttpGatewaysGetEveryValueTheirChannelReadsWithoutLosingOnesSet) {
    ASSERT_TRUE(RunSetup());
    RegistryReader http6("Feeders\\HTTP6");
    ASSERT_TRUE(http6.IsOpen());
    // Sentinel value. Expecting "" afterwards shows that ReadStringValue found an empty value and
    // wrote it, rather than leaving the variable untouched.
    std::string text = "unset";
    for (const char* name :
         {"ID_URL_HTTP6", "ID_GET_DATA_HTTP6", "AlternativeURL", "IpAddress", "UserId", "SenderID"}) {
        EXPECT_TRUE(http6.Key().ReadStringValue(name, text)) << name;
        EXPECT_EQ(text, "") << name;
    }
    EXPECT_EQ(http6.Key().QueryProtectedValue("Password"), "");
    EXPECT_EQ(http6.Number("MsgSize"), 160u);
    EXPECT_EQ(http6.Number("GroupSMS"), 1u);
    // Sentinel 7 for the same reason: DelayPeriod must exist and read 0.
    DWORD number = 7;
    EXPECT_TRUE(http6.Key().ReadDWORDValue("DelayPeriod", number));
    EXPECT_EQ(number, 0u);
    RegistryReader http9("Feeders\\HTTP9");
    EXPECT_TRUE(http9.Key().ReadStringValue("MessageType", text));
    EXPECT_TRUE(http9.Key().ReadStringValue("Sender", text));
    RegistryReader http("Feeders\\HTTP");
    EXPECT_TRUE(http.Key().ReadStringValue("ID_GET_DATA_HTTP", text));
    for (const char* key :
         {"Feeders\\HTTP3", "Feeders\\HTTP4", "Feeders\\HTTP7", "Feeders\\Clickatell_HTTP"}) {
        EXPECT_EQ(RegistryReader(key).Number("MsgSize"), 160u) << key;
    }
    // GLOBALSMS is checked too, so that channel also gets the MsgSize default.
    EXPECT_EQ(RegistryReader("Feeders\\GLOBALSMS").Number("MsgSize"), 160u) << "a built channel as well";

    // A value an operator set stays.
    {
        CRegistryKey key(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(key.OpenKey(RL::kRoot));
        ASSERT_TRUE(key.OpenSubKey("Feeders\\HTTP3"));
        key.SetStringValue("UserId", "operator");
        key.SetDWORDValue("MsgSize", 70);
    }
    // A plain run after operator edits: the edited UserId and MsgSize must stay as set.
    ASSERT_TRUE(RunSetup());
    EXPECT_EQ(RegistryReader("Feeders\\HTTP3").Text("UserId"), "operator");
    EXPECT_EQ(RegistryReader("Feeders\\HTTP3").Number("MsgSize"), 70u);
}

TEST_F(InstanceSetupTest, EveryBuiltChannelAndListHasItsKeyAndAnOlderInstanceGetsTheMissingOnes) {
    ASSERT_TRUE(RunSetup());
    const char* const keys[] = {
        "Feeders\\SMPP",       "Feeders\\GSMMODEM",
        "Feeders\\GSMPHONE",   "Feeders\\BSNLWEB",
        "Feeders\\SIMULATOR",  "Feeders\\GLOBALSMS",
        "Feeders\\CDMAMODEM",  "Feeders\\DATABASE",
        "Receivers\\SMPP",     "Receivers\\GSMMODEM",
        "Receivers\\GSMPHONE", "Receivers\\SIMULATOR",
        "Receivers\\DATABASE", "Receivers\\CDMAMODEM",
        "Receivers\\XML",      "Handlers",
        "DbHandler",           "Ports",
    };
    for (const char* key : keys) {
        EXPECT_TRUE(RegistryReader(key).IsOpen()) << key;
    }
    // These keys must stay absent: no channel is built for TAP, and XML exists only as a receiver.
    EXPECT_FALSE(RegistryReader("Feeders\\TAP").IsOpen()) << "no channel is built for it";
    EXPECT_FALSE(RegistryReader("Feeders\\XML").IsOpen()) << "a receiver only";
    std::string text = "unset";
    RegistryReader database("Feeders\\DATABASE");
    EXPECT_TRUE(database.Key().ReadStringValue("DbTable", text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(database.Number("DbDefault"), 0u);
    EXPECT_TRUE(RegistryReader("Receivers\\DATABASE").Key().ReadStringValue("DbDate", text));
    EXPECT_EQ(RegistryReader("Feeders\\SMPP").Number("MsgSize"), 160u);
    EXPECT_EQ(RegistryReader("Receivers\\SMPP").Number("MsgSize"), 160u);
    EXPECT_EQ(RegistryReader("Feeders\\SIMULATOR").Text("IpAddress"), "127.0.0.1") << "its own defaults";

    // An instance made before these keys: they are added, and nothing set there changes.
    {
        // Puts the instance back into an older state. SMPP and DATABASE are removed from both
        // lists, Handlers and Ports are removed, one GSMPHONE value is edited and its Port
        // deleted, and a DbHandler entry with its own value is added.
        CRegistryKey root(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(root.OpenKey(RL::kRoot));
        for (const char* list : {"Feeders", "Receivers"}) {
            CRegistryKey channels(HKEY_LOCAL_MACHINE);
            ASSERT_TRUE(channels.OpenKey(std::string(RL::kRoot) + "\\" + list));
            ASSERT_TRUE(channels.DeleteSubKey("SMPP"));
            ASSERT_TRUE(channels.DeleteSubKey("DATABASE"));
        }
        ASSERT_TRUE(root.DeleteSubKey("Handlers"));
        ASSERT_TRUE(root.DeleteSubKey("Ports"));
        ASSERT_TRUE(root.OpenSubKey("Feeders\\GSMPHONE"));
        root.SetStringValue("IpAddress", "5");
        ASSERT_TRUE(root.DeleteValue("Port"));
        root.CreateSubKey("DbHandler\\#1");
        root.SetStringValue("Request", "NEWS");
    }
    ASSERT_TRUE(RunSetup());
    for (const char* key : keys) {
        EXPECT_TRUE(RegistryReader(key).IsOpen()) << key;
    }
    EXPECT_EQ(RegistryReader("Feeders\\SMPP").Number("MsgSize"), 160u);
    // The edited IpAddress of GSMPHONE stays, while its deleted Port is filled in again.
    EXPECT_EQ(RegistryReader("Feeders\\GSMPHONE").Text("IpAddress"), "5");
    // Sentinel 9: the refilled Port must read 0.
    DWORD port = 9;
    EXPECT_TRUE(RegistryReader("Feeders\\GSMPHONE").Key().ReadDWORDValue("Port", port));
    EXPECT_EQ(port, 0u);
    // The entry the operator added to DbHandler survives the run.
    EXPECT_EQ(RegistryReader("DbHandler\\#1").Text("Request"), "NEWS");
}

// A gateway left running must not fill its disk: a new instance has every debug log off (the folders
// are there, so one value turns a log on), while an older instance keeps the levels it has.
TEST_F(InstanceSetupTest, DebugLogsAreOffOnANewInstanceAndAnOlderInstanceKeepsItsLevels) {
    ASSERT_TRUE(RunSetup());
    const char* modules[] = {"Debug Logs\\Vantrell",   "Debug Logs\\Kestlebury",
                             "Debug Logs\\Tolvarn",    "Debug Logs\\Hollinbrake",
                             "Debug Logs\\Quenbridge", "Monitor\\Debug Logs\\Kestlebury"};
    for (const char* module : modules) {
        RegistryReader key(module);
        ASSERT_TRUE(key.IsOpen()) << module;
        // Only required to differ from kLoggingOn, so every log of a new instance is off. The
        // LogDir folder must already exist, so that one value change turns the log on.
        EXPECT_NE(key.Number("LoggingLevel"), RL::DebugLogs::kLoggingOn) << module;
        EXPECT_TRUE(fs::is_directory(key.Text("LogDir"))) << module;
    }
    {
        RegistryReader kestlebury("Debug Logs\\Kestlebury");
        // One log is turned on and another set to 2. The run that follows must keep both levels.
        kestlebury.Key().SetDWORDValue("LoggingLevel", RL::DebugLogs::kLoggingOn);
        RegistryReader tolvarn("Debug Logs\\Tolvarn");
        tolvarn.Key().SetDWORDValue("LoggingLevel", 2);
    }
    ASSERT_TRUE(RunSetup());
    EXPECT_EQ(RegistryReader("Debug Logs\\Kestlebury").Number("LoggingLevel"), RL::DebugLogs::kLoggingOn);
    EXPECT_EQ(RegistryReader("Debug Logs\\Tolvarn").Number("LoggingLevel"), 2u);
    // Zero values written: nothing was missing, and the two edited levels count as already set.
    EXPECT_EQ(m_LastReport.ValuesWritten(), 0);
}

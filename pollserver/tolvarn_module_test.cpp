// The Tolvarn module as the host runs it: loaded by the host's server manager in this process, and
// inside the headless host program; a simulator peer delivers lines, request files and events appear.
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

#include "common/archive.h"
#include "common/db/db_connection.h"
#include "common/main_window_port.h"
#include "common/registry_key.h"
#include "common/vantrell_settings.h"
#include "host/core/server_manager.h"
#include "host/core/vantrell_app.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "testing/fake_modem/fake_modem.h"
#include "testing/simulator_peer/simulator_peer.h"
#include "testing/smpp_centre/smpp_centre.h"
#include "testing/support/child_process.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Root registry path that every value in these tests is written below; ConfigurePollServer,
// SetUpInstance and the receiver keys all build their paths from it.
constexpr const char* kRoot = "SOFTWARE\\Dunmarrow\\Vantrell";
// Written as the server's Name and later passed to IsServerActive, so both uses must stay the same
// string.
constexpr const char* kServerName = "Vantrell SMS Service Request Server";

// The request file the poll thread must write for one message.
std::string Request(const std::string& number, const std::string& text) {
    // The number goes through the same archive writer the module uses, and the text follows with
    // no separator. For example, "4711" and "second\r\n" give one length byte of 4, then "4711",
    // then those eight bytes: 13 bytes in all.
    ArchiveWriter archive;
    archive.WriteString(number);
    archive.Close();
    return archive.Bytes() + text;
}

// The contents of every file in `folder`, sorted.
std::vector<std::string> FileContents(const std::string& folder) {
    // Reads every file in the folder, not only request names. A working file left behind would
    // therefore also make the comparison with the expected list fail.
    std::vector<std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder)) {
        contents.push_back(TempHome::Read(entry.path().string()));
    }
    // Sorting makes the comparison independent of directory order and of the hex numbers the
    // module picks for the names, so callers sort their expected lists too.
    std::sort(contents.begin(), contents.end());
    return contents;
}

// Lists the module as the poll server and points its receiver at the peer.
void ConfigurePollServer(const std::string& request_folder, std::uint16_t port,
                         const std::string& protocol = "SIMULATOR") {
    // The Servers key is deleted first so that only this module is listed when the server manager
    // loads servers. ThreadCount 1 and Active 1 are written as DWORDs beside the module's path.
    const std::string root = kRoot;
    RegistryStore::DeleteKey(root + "\\Servers");
    RegistryStore::CreateKey(root + "\\Servers\\MessageServer");
    RegistryStore::WriteString(root + "\\Servers\\MessageServer", "Name", kServerName);
    RegistryStore::WriteString(root + "\\Servers\\MessageServer", "DLLLocation", TOLVARN_MODULE);
    RegistryStore::WriteDword(root + "\\Servers\\MessageServer", "Active", 1);
    RegistryStore::WriteDword(root + "\\Servers\\MessageServer", "ThreadCount", 1);
    RegistryStore::CreateKey(root + "\\System");
    RegistryStore::WriteString(root + "\\System", "RequestSpoolDir", request_folder);
    // The receiver's key is created here so that the later OpenSubKey finds it; that OpenSubKey is
    // asserted.
    RegistryStore::CreateKey(root + "\\Receivers\\" + protocol);
    // The Protocol value picks the receiver: SIMULATOR by default, or SMPP, GSMMODEM, CDMAMODEM,
    // DATABASE and XML as passed by the headless cases.
    RegistryStore::WriteString(root + "\\Receivers", "Protocol", protocol);
    // A registry key object is used for the receiver values because the password must go through
    // SetProtectedValue rather than a plain string write. Its ASSERTs return only from this
    // helper, not from the calling test.
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.OpenKey(root));
    ASSERT_TRUE(key.OpenSubKey("Receivers\\" + protocol));
    key.SetStringValue("IpAddress", "127.0.0.1");
    // The port is stored as a DWORD. SetUpInstance passes 0 for receivers that take no port, and 3
    // for the modem cases.
    key.SetDWORDValue("Port", port);
    key.SetStringValue("UserId", "delivery");
    key.SetProtectedValue("Password", "s3cret");
    key.CloseSubKey();
    key.CloseKey();
}

// Whether the programs the headless cases run are built.
bool HeadlessProgramsBuilt() {
    // Both programs are needed: setup builds the instance, and the host runs it.
    return fs::exists(std::string(VANTRELL_BIN_DIR) + "/vantrell-setup") &&
           fs::exists(std::string(VANTRELL_BIN_DIR) + "/vantrell");
}

// A fresh instance by vantrell-setup with only the poll server listed, its receiver pointed at
// `port`; false when setup failed.
bool SetUpInstance(const TempHome& home, const std::string& folder, const std::string& protocol,
                   std::uint16_t port = 0) {
    // Runs setup against the temporary home. A failure to start or a nonzero exit adds a test
    // failure with setup's output and returns false, so callers wrap this call in ASSERT_TRUE.
    ChildProcess setup({std::string(VANTRELL_BIN_DIR) + "/vantrell-setup", "--home", home.Path()}, {});
    if (!setup.Started() || setup.Wait() != 0) {
        ADD_FAILURE() << setup.Output();
        return false;
    }
    fs::create_directories(folder);
    // The key is recreated empty after the delete rather than just left removed.
    RegistryStore::DeleteKey(std::string(kRoot) + "\\Spoolers");  // only the poll server runs
    RegistryStore::CreateKey(std::string(kRoot) + "\\Spoolers");
    // Runs after setup, so these values replace whatever setup wrote for servers, spool folder and
    // receiver.
    ConfigurePollServer(folder, port, protocol);
    return true;
}

simulator_peer::SimulatorPeerOptions PeerOptions() {
    // These credentials must equal the UserId and Password that ConfigurePollServer writes. The
    // first test checks that the receiver's login lines carry them.
    simulator_peer::SimulatorPeerOptions options;
    options.delivery_user = "delivery";
    options.delivery_password = "s3cret";
    return options;
}

}  // namespace

TEST(TolvarnModuleTest, ServerManagerLoadsTheModuleAndDeliveredLinesBecomeRequestFilesAndEvents) {
    TempHome home;
    // Scales the module's waits down so the polling loop turns over quickly within the test's
    // timeouts.
    ScopedTimingScale scale(0.001);
    RecordingMainWindowSink recorder;
    ScopedMainWindowSink sink(recorder);
    simulator_peer::SimulatorPeer peer(PeerOptions());
    ASSERT_TRUE(peer.Start());
    const std::string folder = home.Path() + "/spool/request";
    fs::create_directories(folder);
    // Configuration comes before ReadSettings so that the settings pick up the request folder; the
    // next assert checks exactly that.
    ConfigurePollServer(folder, peer.Port());
    CVantrellApp::ReadSettings();
    ASSERT_EQ(AppSettings().m_strRequestSpoolDir, folder);

    // The lines are queued before the servers start, so the receiver finds them when it first
    // connects. In the third text, the colon after "third" stays part of the text: only the first
    // colon divides number from text.
    peer.Deliver("+4915112345678:Hello Vantrell");
    peer.DeliverTogether({"4711:second", "4712:third: with colon"});
    {
        // Scoped so that the server manager is destroyed after StopAll and before the folder and
        // notices are checked.
        CServerManager servers(home.Path() + "/logs", nullptr);
        ASSERT_TRUE(servers.LoadServers());
        ASSERT_TRUE(servers.StartAll());
        EXPECT_TRUE(servers.IsServerActive(kServerName));
        // Event 27 comes after its file is complete; the receiver then waits for more until stopped.
        ASSERT_TRUE(recorder.AwaitCount(4, 10s));
        servers.StopAll();
    }
    // AppSettings is process-wide, so the temporary folder is cleared to keep it from leaking into
    // later tests in this process.
    AppSettings().m_strRequestSpoolDir.clear();

    // Each simulator text keeps its "\r\n" line end in the request file, unlike the SMPP, modem,
    // database and XML cases below.
    std::vector<std::string> expected = {Request("+4915112345678", "Hello Vantrell\r\n"),
                                         Request("4711", "second\r\n"),
                                         Request("4712", "third: with colon\r\n")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FileContents(folder), expected);
    const auto notices = recorder.NoticeLines();
    ASSERT_EQ(notices.size(), 5u);
    // The first notice is checked only for its event number, 28. Then comes one 27 per message in
    // delivery order, and finally 29 with no sender.
    EXPECT_EQ(notices[0].rfind("28|", 0), 0u) << notices[0];
    EXPECT_EQ(notices[1], "27|From +4915112345678|4");
    EXPECT_EQ(notices[2], "27|From 4711|4");
    EXPECT_EQ(notices[3], "27|From 4712|4");
    EXPECT_EQ(notices[4], "29|<null>|4");
    const auto lines = peer.Lines();
    // The receiver's first two lines to the peer are its login.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "USER delivery");
    EXPECT_EQ(lines[1], "PASS s3cret");
}

namespace {}  // namespace

TEST(TolvarnModuleTest, HeadlessHostWithThePollServerListedTurnsDeliveredLinesIntoRequestFiles) {
    if (!HeadlessProgramsBuilt()) {
        GTEST_SKIP() << "vantrell or vantrell-setup is not built";
    }
    TempHome home;
    simulator_peer::SimulatorPeer peer(PeerOptions());
    ASSERT_TRUE(peer.Start());
    const std::string folder = home.Path() + "/spool/request";
    ASSERT_TRUE(SetUpInstance(home, folder, "SIMULATOR", peer.Port()));
    peer.Deliver("+4915112345678:from the headless host");
    peer.Deliver("0815:second");

    // The environment variable scales the host's timing the same way ScopedTimingScale does
    // in-process.
    ChildProcess host({std::string(VANTRELL_BIN_DIR) + "/vantrell", "--headless"},
                      {"VANTRELL_TIMING_SCALE=0.001"});
    ASSERT_TRUE(host.Started());
    // Waits for the received line twice, once per delivered message, then stops the host with
    // SIGTERM. Exit code 0 shows that it shut down cleanly.
    ASSERT_TRUE(host.AwaitOutput("| SMS Service Request Received | From ", 2, 60s)) << host.Output();
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(), 0) << host.Output();
    // Start and stop lines appear exactly once, and each sender's line once, so no message was
    // turned into a request twice.
    EXPECT_EQ(host.Occurrences("| Vantrell SMS Polling Server Started | "), 1) << host.Output();
    EXPECT_EQ(host.Occurrences("| SMS Service Request Received | From +4915112345678"), 1) << host.Output();
    EXPECT_EQ(host.Occurrences("| SMS Service Request Received | From 0815"), 1) << host.Output();
    EXPECT_EQ(host.Occurrences("| Vantrell SMS Polling Server Stopped"), 1) << host.Output();

    std::vector<std::string> expected = {Request("+4915112345678", "from the headless host\r\n"),
                                         Request("0815", "second\r\n")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FileContents(folder), expected);
}

TEST(TolvarnModuleTest, HeadlessHostTurnsADeliverSmOfTheMessageCentreIntoARequestFile) {
    if (!HeadlessProgramsBuilt()) {
        GTEST_SKIP() << "vantrell or vantrell-setup is not built";
    }
    TempHome home;
    SmppCentre centre;
    // The centre sends one deliver_sm carrying this source address and text once the receiver
    // binds.
    ASSERT_TRUE(centre.Start(R"({"deliver":[{"source_addr":"4915112345678","text":"over SMPP"}]})"))
        << centre.Output();
    const std::string folder = home.Path() + "/spool/request";
    // The centre's port is cast to the 16-bit port that the configuration helpers take.
    ASSERT_TRUE(SetUpInstance(home, folder, "SMPP", static_cast<std::uint16_t>(centre.Port())));

    ChildProcess host({std::string(VANTRELL_BIN_DIR) + "/vantrell", "--headless"},
                      {"VANTRELL_TIMING_SCALE=0.001"});
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.AwaitOutput("| SMS Service Request Received | From 4915112345678", 60s))
        << host.Output();
    // Acknowledged only once the request file is complete.
    ASSERT_TRUE(centre.AwaitPdu("deliver_sm_resp")) << centre.Output();
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(), 0) << host.Output();
    // A command_status of 0 is the SMPP success status, so the host acknowledged the message as
    // accepted.
    EXPECT_EQ(SmppCentre::Field(centre.Pdu("deliver_sm_resp"), "command_status"), "0");
    EXPECT_EQ(SmppCentre::Field(centre.Pdu("bind_receiver"), "system_id"), "delivery");
    EXPECT_EQ(SmppCentre::Field(centre.Pdu("bind_receiver"), "password"), "s3cret");
    // The SMPP text gains no line end, unlike the simulator's lines.
    EXPECT_EQ(FileContents(folder), std::vector<std::string>{Request("4915112345678", "over SMPP")});
}

namespace {

// Runs the headless host with the poll server's receiver on a fake modem linked as COM3 of the
// instance; waits until `delete_command` reached the modem after the request event.
void RunModemReceiverEndToEnd(const std::string& protocol, const std::string& rules,
                              const std::string& number, const std::string& delete_command,
                              const std::string& expected_file) {
    // The calling tests do nothing after this helper, so returning from it here leaves the test
    // skipped.
    if (!HeadlessProgramsBuilt()) {
        GTEST_SKIP() << "vantrell or vantrell-setup is not built";
    }
    TempHome home;
    const std::string folder = home.Path() + "/spool/request";
    // Port 3 matches the COM3 link that the fake modem gets under the home's dev folder.
    ASSERT_TRUE(SetUpInstance(home, folder, protocol, 3));
    FakeModem modem;
    std::string error;
    fs::create_directories(home.Path() + "/dev");
    ASSERT_TRUE(modem.AddRules(rules, &error) && modem.Start(&error) &&
                modem.LinkAs(home.Path() + "/dev/COM3", &error))
        << error;
    const std::string key = std::string(kRoot) + "\\Receivers\\" + protocol;
    // Set after SetUpInstance, because that call writes the receiver's key anew.
    RegistryStore::WriteString(key, "QuenbridgeDll", QUENBRIDGE_MODULE);
    RegistryStore::WriteString(key, "Params", "9600,8,N,1,N");

    ChildProcess host({std::string(VANTRELL_BIN_DIR) + "/vantrell", "--headless"},
                      {"VANTRELL_TIMING_SCALE=0.01"});
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.AwaitOutput("| SMS Service Request Received | From " + number, 60s)) << host.Output();
    // The delete reaching the modem is checked after the request event, before stopping the host.
    // This shows the stored message is removed only once its request was written.
    EXPECT_TRUE(modem.AwaitReceived(delete_command, 10s)) << modem.Received();
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(), 0) << host.Output();
    // Exactly one file: the message became a request once and was not read again before it was
    // deleted.
    EXPECT_EQ(FileContents(folder), std::vector<std::string>{expected_file});
}

}  // namespace

// The expected delete names index 1, the first field of the +CMGL line the rules return; the
// AT+CMGD=* rule only answers OK.
TEST(TolvarnModuleTest, HeadlessHostTurnsAMessageStoredInAGsmModemIntoARequestFileAndDeletesIt) {
    // From +4915112345678, "Test 123" (the address and the text of two node-pdu encodings joined).
    RunModemReceiverEndToEnd("GSMMODEM",
                             "ATZ => OK\n"
                             "AT+CPMS=? => +CPMS: (\"SM\"),(\"SM\"),(\"SM\") | OK\n"
                             "AT+CMGF=0 => OK\n"
                             "AT+CMGL=4 [1] => +CMGL: 1,0,,40 | "
                             "07911326040000F0000D91945111325476F800006221422212040008D4F29C0E8AC966 | OK\n"
                             "AT+CMGL=4 => OK\n"
                             "AT+CMGD=* => OK\n",
                             "+4915112345678", "AT+CMGD=1\r", Request("+4915112345678", "Test 123"));
}

TEST(TolvarnModuleTest, HeadlessHostTurnsAMessageStoredInACdmaModemIntoARequestFileAndDeletesIt) {
    // The 4 in the first listing's answer is the index that is read with $HSMSRD and then deleted,
    // which is why the delete command carries spaces around it. Number and text come from the read
    // answer's two lines.
    RunModemReceiverEndToEnd("CDMAMODEM",
                             "AT$HSMSML=1 [1] => $HSMSML: 4,1 | OK\n"
                             "AT$HSMSML=1 => $HSMSML: ,0 | OK\n"
                             "AT$HSMSML=2 => $HSMSML: ,0 | OK\n"
                             "AT$HSMSRD=4 => $HSMSRD: 12345,0,1 | Hello\n"
                             "AT+CMGD=* => +CMGD: OK\n",
                             "12345", "AT+CMGD= 4 \r", Request("12345", "Hello"));
}

namespace {

// Rows of a query on the instance's database through the sqlite3 shell, independent of ODBC.
std::vector<std::string> InstanceQuery(const TempHome& home, const std::string& sql) {
    // Each row comes back as its columns joined by "|", as the row checks below expect.
    return SqliteShellQuery(home.Path() + "/vantrell.db", sql);
}

// Runs "vantrell --headless" until `text` has shown `count` times, then stops it; what it wrote.
std::string RunHeadlessHostUntil(const std::string& text, int count = 1,
                                 std::vector<std::string> environment = {}) {
    // The environment is taken by value, so appending the timing scale leaves the caller's vector
    // untouched.
    environment.push_back("VANTRELL_TIMING_SCALE=0.001");
    ChildProcess host({std::string(VANTRELL_BIN_DIR) + "/vantrell", "--headless"}, environment);
    EXPECT_TRUE(host.Started());
    // EXPECT rather than ASSERT, so that on a timeout the host is still stopped and its output
    // returned for the caller's checks.
    EXPECT_TRUE(host.AwaitOutput(text, count, 60s)) << host.Output();
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(), 0) << host.Output();
    return host.Output();
}

std::size_t Occurrences(const std::string& output, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = output.find(part); at != std::string::npos;
         at = output.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

}  // namespace

TEST(TolvarnModuleTest, HeadlessHostTurnsUnreadRequestRowsIntoRequestFilesAndMarksThemRead) {
    if (!fs::exists(std::string(VANTRELL_BIN_DIR) + "/vantrell")) {
        GTEST_SKIP() << "vantrell is not built";
    }
    TempHome home;
    const std::string folder = home.Path() + "/spool/request";
    ASSERT_TRUE(SetUpInstance(home, folder, "DATABASE"));
    // With DbDefault 1 the receiver reads the instance's own database, the same file InstanceQuery
    // writes into.
    RegistryStore::WriteDword(std::string(kRoot) + "\\Receivers\\DATABASE", "DbDefault", 1);
    // Two unread rows, one with spaces around the number, and one row already marked read that
    // must produce no request.
    InstanceQuery(home,
                  "INSERT INTO tblReqSMS (MobileNumber, Message, SentTime, Read) VALUES "
                  "(' 4711 ', 'from the table', '2026-01-01 10:00:00.5', 0), "
                  "('4711', 'from the table', '2026-01-01 10:00:00.5', 0), "
                  "('0815', 'already read', '2026-01-01 10:00:00', 1)");

    const std::string output = RunHeadlessHostUntil("| SMS Service Request Received | From 4711", 2);
    EXPECT_EQ(Occurrences(output, "| SMS Service Request Received | From 0815"), 0u) << output;
    // Both unread rows give number "4711", so the spaces are trimmed in the request file. The read
    // row produces nothing.
    EXPECT_EQ(FileContents(folder), (std::vector<std::string>{Request("4711", "from the table"),
                                                              Request("4711", "from the table")}));
    // Every row ends up marked read, while the stored numbers keep their spaces.
    EXPECT_EQ(InstanceQuery(home, "SELECT MobileNumber, Read FROM tblReqSMS ORDER BY RecordId"),
              (std::vector<std::string>{" 4711 |1", "4711|1", "0815|1"}));
}

// The receiver's own connection settings (not the data source "Vantrell") reach a PostgreSQL server on
// a port of its own: the server setting carries it as "host:port".
TEST(TolvarnModuleTest, HeadlessHostTurnsAnUnreadRowOfAConfiguredPostgreSqlTableIntoARequestFile) {
    if (!fs::exists(std::string(VANTRELL_BIN_DIR) + "/vantrell")) {
        GTEST_SKIP() << "vantrell is not built";
    }
    TempHome home;
    TestDatabase database(DbDialect::kPostgreSql);
    // A non-empty reason means no PostgreSQL server is at hand, and the test is skipped rather
    // than failed.
    if (!database.SkipReason().empty()) {
        GTEST_SKIP() << database.SkipReason();
    }
    const std::string folder = home.Path() + "/spool/request";
    ASSERT_TRUE(SetUpInstance(home, folder, "DATABASE"));
    {
        // After setup: this process's first connect leaves an empty odbcinst.ini in the instance
        // folder, which setup would keep.
        DbConnection connection;
        ASSERT_TRUE(database.Open(connection)) << database.Error();
    }
    const std::string key = std::string(kRoot) + "\\Receivers\\DATABASE";
    RegistryStore::CreateKey(key);
    RegistryStore::WriteDword(key, "DbDefault", 0);
    RegistryStore::WriteString(key, "DBDriver", database.Attribute("DRIVER"));
    // Host and port are joined as "host:port", as the comment above the test describes.
    RegistryStore::WriteString(key, "DBServer",
                               database.Attribute("SERVER") + ":" + database.Attribute("PORT"));
    RegistryStore::WriteString(key, "DBDatabase", database.Attribute("DATABASE"));
    RegistryStore::WriteString(key, "DBUid", database.Attribute("UID"));
    {
        CRegistryKey registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(kRoot));
        ASSERT_TRUE(registry.OpenSubKey("Receivers\\DATABASE"));
        // The password goes in through SetProtectedValue, not as a plain string.
        registry.SetProtectedValue("DbPwd", database.Attribute("PWD"));
    }
    // The table is named with its schema, because the receiver's own connection does not use the
    // test database's default.
    RegistryStore::WriteString(key, "DbTable", database.Schema() + ".tblReqSMS");
    RegistryStore::WriteString(key, "DbMobile", "MobileNumber");
    RegistryStore::WriteString(key, "DbMessage", "Message");
    RegistryStore::WriteString(key, "DbDate", "SentTime");
    RegistryStore::WriteString(key, "DbStatus", "Read");
    // The doubled quote is SQL's escape for a single quote, so the stored text, and the expected
    // request, is "it's from postgres".
    database.ShellQuery(
        "INSERT INTO tblReqSMS (MobileNumber, Message, SentTime, Read) VALUES "
        "(' 4711 ', 'it''s from postgres', '2026-01-01 10:00:00.5', 0), "
        "('0815', 'already read', '2026-01-01 10:00:00', 1)");

    // libpq leaves OpenSSL's blocks of its connections to the end of the process, and the driver
    // manager's thread may end before glibc frees its dlerror text; neither is ours to mend.
    const std::string suppressions =
        home.Write("lsan.supp", "leak:libcrypto.so\nleak:libpq.so\nleak:psqlodbcw.so\nleak:_dlerror_run\n");
    const std::string output = RunHeadlessHostUntil("| SMS Service Request Received | From 4711", 1,
                                                    {"LSAN_OPTIONS=suppressions=" + suppressions});
    // Exactly one received line: the row that was already read never turns into a request.
    EXPECT_EQ(Occurrences(output, "| SMS Service Request Received |"), 1u) << output;
    EXPECT_EQ(FileContents(folder), std::vector<std::string>{Request("4711", "it's from postgres")});
    EXPECT_EQ(database.ShellQuery("SELECT MobileNumber, Read FROM tblReqSMS ORDER BY RecordId"),
              (std::vector<std::string>{" 4711 |1", "0815|1"}));
}

TEST(TolvarnModuleTest, HeadlessHostTurnsTheEntriesOfAnXmlFileIntoRequestFiles) {
    if (!fs::exists(std::string(VANTRELL_BIN_DIR) + "/vantrell")) {
        GTEST_SKIP() << "vantrell is not built";
    }
    TempHome home;
    const std::string folder = home.Path() + "/spool/request";
    ASSERT_TRUE(SetUpInstance(home, folder, "XML"));
    // The entry without a Message attribute makes no request file, and the comment node between
    // the entries is passed over.
    const std::string file = home.Write("in/messages.xml",
                                        "<?xml version=\"1.0\"?>\n<Messages>\n"
                                        "  <!-- written by the web form -->\n"
                                        "  <SMS MobileNo=\"4711\" Message=\"first\"/>\n"
                                        "  <SMS MobileNo=\"0815\"/>\n"
                                        "  <SMS MobileNo=\"0816\" Message=\"third\"/>\n"
                                        "</Messages>\n");
    RegistryStore::WriteString(std::string(kRoot) + "\\Receivers\\XML", "XMLFilePath", file);

    // 0816 is the last entry, so by the time its line shows, every entry has been handled.
    RunHeadlessHostUntil("| SMS Service Request Received | From 0816");
    std::vector<std::string> expected = {Request("4711", "first"), Request("0816", "third")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FileContents(folder), expected);
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.OpenKey(kRoot));
    ASSERT_TRUE(key.OpenSubKey("Receivers\\XML"));
    // NodeIndex in the receiver's key must read 3 afterwards, which is the number of SMS entries
    // in the file, counting the one without a Message.
    EXPECT_EQ(key.QueryDWORDValue("NodeIndex"), 3u);
}

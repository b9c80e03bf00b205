// The modem channels end to end: "vantrell --headless" on an instance made by vantrell-setup sends the
// text-message files of its spool through the scripted fake modem program on COM port 3, and receives
// through a modem too where a test points the receiving side at one.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/error_message.h"
#include "platform/registry_store.h"
#include "testing/support/child_process.h"
#include "testing/support/instance_paths.h"
#include "testing/support/refusing_simulator_port.h"
#include "testing/support/temp_home.h"
#include "textsender/feeders/modem_test_bench.h"
#include "textsender/test_support/fake_channel.h"

namespace {

using namespace std::chrono_literals;

// Runs the sqlite3 command-line program on `database` through popen and returns its output one
// line per row, with trailing CR and LF removed. Stderr is discarded, so a failing query, like a
// failed popen, yields no rows. The path sits in single quotes and the SQL in double quotes, so
// neither may contain its own quote. sqlite3's default list mode joins columns with '|', which is
// the row shape SentRows is compared against.
std::vector<std::string> SqliteRows(const std::string& database, const std::string& sql) {
    std::vector<std::string> rows;
    const std::string command = "sqlite3 '" + database + "' \"" + sql + "\" 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return rows;
    }
    char line[512];
    // fgets reads at most 511 characters at a time, so a longer output line arrives as several
    // rows.
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        rows.push_back(text);
    }
    ::pclose(pipe);
    return rows;
}

// How often `text` holds `part`.
int OccurrencesIn(const std::string& text, const std::string& part) {
    int count = 0;
    // Each search starts one past the previous match, so overlapping matches count: "aaa" holds
    // "aa" twice. An empty `part` matches at every position, giving text.size() + 1.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The PDUs in the bytes the modem received: what follows the CR of each "AT+CMGS=n" up to Ctrl-Z.
std::vector<std::string> PdusIn(const std::string& received) {
    std::vector<std::string> pdus;
    std::size_t at = 0;
    for (;;) {
        // Each PDU is taken from the first CR after the command up to the next Ctrl-Z. For
        // "AT+CMGS=23\r0011AB\x1A" the result is "0011AB". Scanning stops at the first command
        // that lacks a CR or Ctrl-Z after it, so a PDU still being written is not returned.
        const std::size_t command = received.find("AT+CMGS=", at);
        if (command == std::string::npos) {
            return pdus;
        }
        const std::size_t start = received.find('\r', command);
        const std::size_t end = received.find('\x1A', start);
        if (start == std::string::npos || end == std::string::npos) {
            return pdus;
        }
        pdus.push_back(received.substr(start + 1, end - start - 1));
        // The next search resumes at the Ctrl-Z, so a following command is never looked for inside
        // the PDU just taken.
        at = end;
    }
}

// SetUp builds a fresh instance in the temporary home. Each test then points a channel at a fake
// modem, runs the headless host, and checks three things: the bytes the modem recorded, the host's
// output and the tblSMSSent rows.
class ModemEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing program skips the test; GTEST_SKIP ends SetUp, and the test body is not run.
        for (const std::string& program : {SetupProgram(), HostProgram(), ModemProgram()}) {
            if (!std::filesystem::exists(program)) {
                GTEST_SKIP() << program << " is not built";
            }
        }
        ChildProcess setup({SetupProgram(), "--home", m_Home.Path()}, {});
        ASSERT_TRUE(setup.Started());
        ASSERT_EQ(setup.Wait(), 0) << setup.Output();
        ASSERT_TRUE(PointSimulatorChannelsAtARefusingPort());
        // The fake modem writes every byte it receives to m_strRecord (its --record argument), and
        // Received() reads that file back.
        m_strSpool = m_Home.Path() + "/spool/Kestlebury";
        m_strRecord = m_Home.Path() + "/modem-record.bin";
    }
    // The host is stopped before the modem. Tests that already stopped either one have reset its
    // pointer, so it is not signalled twice.
    void TearDown() override {
        if (m_pHost) {
            m_pHost->Signal(SIGTERM);
            m_pHost->Wait();
        }
        if (m_pModem) {
            m_pModem->Signal(SIGTERM);
            m_pModem->Wait();
        }
    }

    static std::string SetupProgram() { return kBinDir + "/vantrell-setup"; }
    static std::string HostProgram() { return kBinDir + "/vantrell"; }
    static std::string ModemProgram() { return kBinDir + "/vantrell-fake-modem"; }

    // Points the channel at COM port 3 and starts the fake modem there with `rules` and `options`.
    void StartModem(const std::string& protocol, const std::vector<std::string>& rules,
                    const std::vector<std::string>& options = {}) {
        // Protocol under Feeders selects which channel sends. The channel's own key holds the COM
        // port, the serial parameters and the message size. CreateKey's result is not checked; the
        // writes that follow are.
        const std::string key = kRoot + "\\Feeders\\" + protocol;
        ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Feeders", "Protocol", protocol), 0u);
        RegistryStore::CreateKey(key);
        ASSERT_EQ(RegistryStore::WriteDword(key, "Port", 3), 0u);
        ASSERT_EQ(RegistryStore::WriteString(key, "Params", "9600,8,N,1,N"), 0u);
        ASSERT_EQ(RegistryStore::WriteDword(key, "MsgSize", 160), 0u);
        // Each rule becomes its own "--answer" pair, in the order given, and `options` are
        // appended unchanged. For example, {"ATZ => OK"} with {"--incoming", "X"} adds "--answer",
        // "ATZ => OK", "--incoming", "X".
        std::vector<std::string> args{ModemProgram(), "--com", "3", "--record", m_strRecord};
        for (const std::string& rule : rules) {
            args.push_back("--answer");
            args.push_back(rule);
        }
        args.insert(args.end(), options.begin(), options.end());
        m_pModem = std::make_unique<ChildProcess>(args, std::vector<std::string>{});
        // The helper waits up to 30 s for the modem to print "ready ", so the host, started
        // afterwards, finds the modem already up.
        ASSERT_TRUE(m_pModem->AwaitOutput("ready ", 30s)) << m_pModem->Output();
    }
    // Points the receiving side's GSMMODEM at COM port `port`.
    static void PointReceiverAt(int port) {
        // Only the receiving side's Protocol, Port and Params are written. Unlike StartModem, no
        // key is created and no message size is set.
        const std::string key = kRoot + "\\Receivers\\GSMMODEM";
        ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Receivers", "Protocol", "GSMMODEM"), 0u);
        ASSERT_EQ(RegistryStore::WriteDword(key, "Port", static_cast<DWORD>(port)), 0u);
        ASSERT_EQ(RegistryStore::WriteString(key, "Params", "9600,8,N,1,N"), 0u);
    }
    // A second fake modem program on COM port 4 holding `incoming` ("NUMBER:TEXT"), recording what it
    // receives in `record`.
    std::unique_ptr<ChildProcess> StartModemOnCom4(const std::string& record, const std::string& incoming) {
        auto modem =
            std::make_unique<ChildProcess>(std::vector<std::string>{ModemProgram(), "--com", "4", "--record",
                                                                    record, "--incoming", incoming},
                                           std::vector<std::string>{});
        // EXPECT rather than ASSERT, because gtest's fatal assertions may only be used in
        // functions returning void.
        EXPECT_TRUE(modem->AwaitOutput("ready ", 30s)) << modem->Output();
        return modem;
    }
    // Stops the host and returns all it wrote; its exit status in `status`.
    std::string StopHostKeepingOutput(int& status) {
        // Output is read after Wait, so it holds everything the host wrote up to its exit. The
        // reset keeps TearDown from signalling the host again.
        m_pHost->Signal(SIGTERM);
        status = m_pHost->Wait();
        const std::string output = m_pHost->Output();
        m_pHost.reset();
        return output;
    }
    // How often the debug logs of the instance hold `part`.
    int InDebugLogs(const std::string& part) const {
        int count = 0;
        std::error_code error;
        // With the error_code overload, a missing logs directory ends the loop with a count of
        // zero instead of throwing.
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(m_Home.Path() + "/logs", error)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            count += OccurrencesIn(TempHome::Read(entry.path().string()), part);
        }
        return count;
    }
    // Returns the extra information of each notification file in spool/error. A file that fails to
    // read fails the expectation, but its entry is still added.
    std::vector<std::string> Notifications() {
        std::vector<std::string> extras;
        for (const std::string& path : TmpFiles(m_Home.Path() + "/spool/error")) {
            CErrorMessage notice;
            EXPECT_TRUE(notice.ReadMessageFile(path)) << path;
            extras.push_back(notice.GetExtraInfo());
        }
        return extras;
    }
    void StartHostProgram() {
        // The timing scale environment variable shortens the host's waits so that retries and
        // pauses fit within the tests' 30 s limits.
        m_pHost = std::make_unique<ChildProcess>(std::vector<std::string>{HostProgram(), "--headless"},
                                                 std::vector<std::string>{"VANTRELL_TIMING_SCALE=0.01"});
        ASSERT_TRUE(m_pHost->Started());
    }
    // Stops the host (so every file has reached its end) and returns its exit status.
    int StopHostProgram() {
        // Tests expect 0 here, meaning the host shut down normally on SIGTERM.
        m_pHost->Signal(SIGTERM);
        const int status = m_pHost->Wait();
        m_pHost.reset();
        return status;
    }
    std::size_t FilesLeft() { return SpoolFilesLeft(m_strSpool); }
    bool WaitUntil(const std::function<bool()>& done) { return ::WaitUntil(done, 30s); }
    std::string Received() const { return TempHome::Read(m_strRecord); }
    // Rows are ordered by number, so tests with several numbers compare in a fixed order. A
    // missing MessageRef reads "(null)", as the CDMA test expects.
    std::vector<std::string> SentRows() {
        return SqliteRows(m_Home.Path() + "/vantrell.db",
                          "SELECT MobileNumber, Message, IFNULL(MessageRef, '(null)') FROM tblSMSSent "
                          "ORDER BY MobileNumber");
    }

    TempHome m_Home;
    std::string m_strSpool;
    std::string m_strRecord;
    // Null until StartModem succeeds in creating the process, and again after a test stops the
    // modem itself.
    std::unique_ptr<ChildProcess> m_pModem;
    std::unique_ptr<ChildProcess> m_pHost;
};

}  // namespace

TEST_F(ModemEndToEndTest, GsmModemSendsThePduRecordsTheReferenceAndDeletesTheFiles) {
    // "{ref}" in the answer takes a per-message count. Here the first send is answered "+CMGS: 71"
    // and the second "+CMGS: 72", which are the Msgref values the log lines and rows below expect.
    StartModem("GSMMODEM", {"ATZ => OK", "AT+CMGF=0 => OK", "AT+CMGS=* => >", "PDU => +CMGS: 7{ref} | OK"});
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+491701234567"}, "Hello @ the modem", 3).empty());
    StartHostProgram();
    // The second file is written only after the first has gone, so the two PDUs reach the record
    // in a known order.
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0; })) << m_pHost->Output();
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+491707654321"}, "Mode 0 text", 0).empty());
    // Both files being gone is not enough; the wait also needs both PDUs in the record before
    // decoding.
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0 && PdusIn(Received()).size() == 2; }))
        << m_pHost->Output();
    // The modem's "+CMGS: n" names each message, whatever its send mode.
    EXPECT_TRUE(m_pHost->AwaitOutput("| SMS Message Sent | Size: 11 Mobile: +491707654321, Msgref 72\n", 30s))
        << m_pHost->Output();
    // Size is the text length: "Hello @ the modem" has 17 characters. It must be logged exactly
    // once.
    EXPECT_EQ(m_pHost->Occurrences("| SMS Message Sent | Size: 17 Mobile: +491701234567, Msgref 71\n"), 1)
        << m_pHost->Output();
    EXPECT_EQ(StopHostProgram(), 0);
    EXPECT_TRUE(TmpFiles(m_strSpool + "/Failed").empty());

    // Decoded in record order, so index 0 is the first file's message.
    const std::vector<GammuPdu> decoded = DecodeModemPdus(PdusIn(Received()));
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0].number, "+491701234567");
    EXPECT_EQ(decoded[0].text_hex, ModemUtf8Hex("Hello @ the modem"));
    EXPECT_EQ(decoded[1].number, "+491707654321");
    EXPECT_EQ(decoded[1].text_hex, ModemUtf8Hex("Mode 0 text"));
    EXPECT_EQ(SentRows(), (std::vector<std::string>{"+491701234567|Hello @ the modem|71",
                                                    "+491707654321|Mode 0 text|72"}));
}

TEST_F(ModemEndToEndTest, EachNumberOfAMessageIsNamedByTheReferenceTheModemGaveForIt) {
    StartModem("GSMMODEM", {"ATZ => OK", "AT+CMGF=0 => OK", "AT+CMGS=* => >", "PDU => +CMGS: {ref} | OK"});
    // One file with two numbers. The modem answers refs 1 and 2 in send order, and each number is
    // logged with its own ref.
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+491701234567", "+491707654321"}, "to both").empty());
    StartHostProgram();
    ASSERT_TRUE(m_pHost->AwaitOutput("| SMS Message Sent | Size: 7 Mobile: +491707654321, Msgref 2\n", 30s))
        << m_pHost->Output();
    EXPECT_EQ(m_pHost->Occurrences("| SMS Message Sent | Size: 7 Mobile: +491701234567, Msgref 1\n"), 1)
        << m_pHost->Output();
    EXPECT_EQ(StopHostProgram(), 0);
    EXPECT_EQ(SentRows(), (std::vector<std::string>{"+491701234567|to both|1", "+491707654321|to both|2"}));
}

TEST_F(ModemEndToEndTest, GsmModemWithoutNetworkReportsTheAntennaAndMovesTheFileToFailed) {
    // The modem answers the PDU with "+CMS ERROR: 512". The test expects this to move the file to
    // Failed, produce the antenna message and store no sent row.
    StartModem("GSMMODEM", {"ATZ => OK", "AT+CMGF=0 => OK", "AT+CMGS=* => >", "PDU => +CMS ERROR: 512"});
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+491701234567"}, "no network", 3).empty());
    StartHostProgram();
    ASSERT_TRUE(WaitUntil([&] { return TmpFiles(m_strSpool + "/Failed").size() == 1; })) << m_pHost->Output();
    ASSERT_TRUE(m_pHost->AwaitOutput("Network Antenna Failed.", 30s)) << m_pHost->Output();
    EXPECT_EQ(StopHostProgram(), 0);
    // FilesLeft is 0 while Failed holds one file, so the count this test relies on leaves out the
    // Failed folder.
    EXPECT_EQ(FilesLeft(), 0u);
    EXPECT_TRUE(SentRows().empty());
}

TEST_F(ModemEndToEndTest, GsmPhoneIsProbedAndSends) {
    // GSMPHONE gets an extra "AT => OK" rule, because the phone is probed with a bare AT first.
    StartModem("GSMPHONE",
               {"AT => OK", "ATZ => OK", "AT+CMGF=0 => OK", "AT+CMGS=* => >", "PDU => +CMGS: 4 | OK"});
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+491701234567"}, "via the phone", 3).empty());
    StartHostProgram();
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0; })) << m_pHost->Output();
    EXPECT_EQ(StopHostProgram(), 0);
    // rfind(x, 0) == 0 is a starts-with check: the record must begin with ESC followed by "AT\r".
    EXPECT_EQ(Received().rfind(std::string("\x1B") + "AT\r", 0), 0u)
        << "the probe comes first, after the ESC of the open";
    const std::vector<GammuPdu> decoded = DecodeModemPdus(PdusIn(Received()));
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].text_hex, ModemUtf8Hex("via the phone"));
    EXPECT_EQ(SentRows(), (std::vector<std::string>{"+491701234567|via the phone|4"}));
}

// A host killed between "AT+CMGS" and the end of its message left the modem at its prompt, holding
// part of a PDU: the next host cancels that text entry and sends only the message it means.
TEST_F(ModemEndToEndTest, GsmModemLeftAtThePromptByAKilledHostSendsOnlyTheMessageMeant) {
    StartModem("GSMMODEM", {"ATZ => OK", "AT+CMGF=0 => OK", "AT+CMGS=* => >", "PDU => +CMGS: 7 | OK"},
               {"--at-prompt", "0011000C919471103254760000"});
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+491701234567"}, "after the kill", 3).empty());
    StartHostProgram();
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0; })) << m_pHost->Output() << m_pModem->Output();
    EXPECT_EQ(StopHostProgram(), 0);
    // The leading ESC cancels the half-entered PDU before ATZ. The modem log's "-- PDU cancelled"
    // checked below confirms that it did.
    EXPECT_EQ(Received().rfind(std::string("\x1B") + "ATZ\r", 0), 0u) << "ESC before the first command";
    const std::vector<GammuPdu> decoded = DecodeModemPdus(PdusIn(Received()));
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].text_hex, ModemUtf8Hex("after the kill"));
    EXPECT_EQ(SentRows(), (std::vector<std::string>{"+491701234567|after the kill|7"}));
    // The modem is stopped here so its complete output can be read. The reset keeps TearDown from
    // signalling it again.
    m_pModem->Signal(SIGTERM);
    m_pModem->Wait();
    const std::string log = m_pModem->Output();
    EXPECT_NE(log.find("-- PDU cancelled"), std::string::npos) << log;
    // The first and last positions agree only if "+CMGS: 7" occurs at most once, that is, only one
    // message was answered.
    EXPECT_EQ(log.find("+CMGS: 7"), log.rfind("+CMGS: 7")) << "one message went out: " << log;
    m_pModem.reset();
}

TEST_F(ModemEndToEndTest, CdmaModemSendsTheTextWithItsOwnCommand) {
    // CDMA uses its own command with the text after the CR and no Ctrl-Z, so PdusIn is not used
    // here.
    StartModem("CDMAMODEM", {"AT$HSMSSD=* => OK | $HSMSSD: OK"});
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+491701234567"}, "via CDMA", 0).empty());
    StartHostProgram();
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0; })) << m_pHost->Output();
    EXPECT_EQ(StopHostProgram(), 0);
    // The record must be exactly this command and text, with nothing else sent to the modem.
    EXPECT_EQ(Received(), "AT$HSMSSD=+491701234567,8,0,1\rvia CDMA");
    EXPECT_TRUE(TmpFiles(m_strSpool + "/Failed").empty());
    // No reference comes back on this channel, so the row's ref column is "(null)".
    EXPECT_EQ(SentRows(), (std::vector<std::string>{"+491701234567|via CDMA|(null)"}));
}

// The README's example: one fake modem on COM3 serves both sides, which share it: the message goes out
// and the modem's message comes in, and no side is refused.
TEST_F(ModemEndToEndTest, SendingAndReceivingShareOneModem) {
    // No answer rules are given, only a message for the modem to hold. The receiver is then
    // pointed at the same COM3.
    StartModem("GSMMODEM", {}, {"--incoming", "+15550100001:NEWS"});
    PointReceiverAt(3);
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+15550100002"}, "Hello from Vantrell", 0).empty());
    StartHostProgram();
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0; })) << m_pHost->Output();
    ASSERT_TRUE(m_pHost->AwaitOutput("| SMS Service Request Received | From +15550100001", 30s))
        << m_pHost->Output();
    int status = -1;
    const std::string output = StopHostKeepingOutput(status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(DecodeModemPdus(PdusIn(Received())).size(), 1u);
    // AT+CMGL=4 in COM3's record shows that the receiver read this same modem.
    EXPECT_NE(Received().find("AT+CMGL=4"), std::string::npos);
    EXPECT_EQ(TmpFiles(m_Home.Path() + "/spool/request").size(), 1u);
    // With both sides on one port, no "share one modem" notice may appear.
    EXPECT_EQ(OccurrencesIn(output, "share one modem"), 0) << output;
}

// Sending on COM3 and receiving on COM4: the serial library drives one port, so whichever side comes
// second does not open its port. The message never goes out through the receiver's modem and the
// sender's modem is never read; each side that was refused is told once, naming both ports, and the
// administrator gets one notification for it. The message goes out once the sending side has its port.
TEST_F(ModemEndToEndTest, ChannelsOnTwoPortsNeverUseTheOtherSidesModem) {
    StartModem("GSMMODEM", {});
    const std::string record4 = m_Home.Path() + "/modem4-record.bin";
    // The second modem holds a message on COM4, which only a receiver reading COM4 could fetch.
    std::unique_ptr<ChildProcess> com4 = StartModemOnCom4(record4, "+15550100001:NEWS");
    PointReceiverAt(4);
    // Turns on the Tolvarn debug log so that InDebugLogs can count the receiver's refused cycles.
    ASSERT_EQ(RegistryStore::WriteDword(kRoot + "\\Debug Logs\\Tolvarn", "LoggingLevel", 1), 0u);
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+15550100002"}, "on the sender's modem", 0).empty());
    StartHostProgram();
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0; })) << m_pHost->Output();
    // The sending side keeps its port: from now on every poll cycle is refused.
    const std::string receiver_told = "Receiver GSMMODEM could not connect to COM4 (COM4 is not opened";
    ASSERT_TRUE(m_pHost->AwaitOutput(receiver_told, 30s)) << m_pHost->Output();
    const int refused = InDebugLogs("COM4 is not opened");
    // At least five further refusals after the first notice show the refusals keep coming, while
    // the notice itself appears once.
    ASSERT_TRUE(WaitUntil([&] { return InDebugLogs("COM4 is not opened") >= refused + 5; }));
    int status = -1;
    const std::string output = StopHostKeepingOutput(status);
    EXPECT_EQ(status, 0);
    com4->Signal(SIGTERM);
    com4->Wait();

    const std::string sent_on_4 = TempHome::Read(record4);
    // COM4's record must hold no send command, and COM3's must hold no list command.
    EXPECT_EQ(sent_on_4.find("AT+CMGS"), std::string::npos) << "a message went out on the receiver's modem";
    EXPECT_EQ(Received().find("AT+CMGL"), std::string::npos) << "the receiver read the sender's modem";
    const std::vector<GammuPdu> decoded = DecodeModemPdus(PdusIn(Received()));
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].text_hex, ModemUtf8Hex("on the sender's modem"));

    const std::string sender_told = "Could not connect to SMSC at COM3 (COM3 is not opened";
    EXPECT_EQ(OccurrencesIn(output, receiver_told), 1) << output;
    // Whether the sender is refused depends on which side opens first, so its notice may appear
    // zero times or once.
    EXPECT_LE(OccurrencesIn(output, sender_told), 1) << output;
    // Each refusal carries one "share one modem" notice and one notification: one for the receiver
    // alone, or two if the sender was refused too.
    EXPECT_EQ(OccurrencesIn(output, "share one modem"), 1 + OccurrencesIn(output, sender_told)) << output;
    const std::vector<std::string> told = Notifications();
    EXPECT_EQ(told.size(), static_cast<std::size_t>(1 + OccurrencesIn(output, sender_told)));
    for (const std::string& extra : told) {
        // Every notification names both ports and the shared-modem reason.
        EXPECT_NE(extra.find("COM3"), std::string::npos) << extra;
        EXPECT_NE(extra.find("COM4"), std::string::npos) << extra;
        EXPECT_NE(extra.find("sending and receiving share one modem"), std::string::npos) << extra;
    }
}

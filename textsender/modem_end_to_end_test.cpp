// The modem channels end to end: "vantrell --headless" on an instance made by vantrell-setup sends the
// text-message files of its spool through the scripted fake modem program on COM port 3.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry_store.h"
#include "testing/support/child_process.h"
#include "testing/support/instance_paths.h"
#include "testing/support/refusing_simulator_port.h"
#include "testing/support/temp_home.h"
#include "textsender/feeders/modem_test_bench.h"
#include "textsender/test_support/fake_channel.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> SqliteRows(const std::string& database, const std::string& sql) {
    std::vector<std::string> rows;
    const std::string command = "sqlite3 '" + database + "' \"" + sql + "\" 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return rows;
    }
    char line[512];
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

// The PDUs in the bytes the modem received: what follows the CR of each "AT+CMGS=n" up to Ctrl-Z.
std::vector<std::string> PdusIn(const std::string& received) {
    std::vector<std::string> pdus;
    std::size_t at = 0;
    for (;;) {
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
        at = end;
    }
}

class ModemEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& program : {SetupProgram(), HostProgram(), ModemProgram()}) {
            if (!std::filesystem::exists(program)) {
                GTEST_SKIP() << program << " is not built";
            }
        }
        ChildProcess setup({SetupProgram(), "--home", m_Home.Path()}, {});
        ASSERT_TRUE(setup.Started());
        ASSERT_EQ(setup.Wait(), 0) << setup.Output();
        ASSERT_TRUE(PointSimulatorChannelsAtARefusingPort());
        m_strSpool = m_Home.Path() + "/spool/Kestlebury";
        m_strRecord = m_Home.Path() + "/modem-record.bin";
    }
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
        const std::string key = kRoot + "\\Feeders\\" + protocol;
        ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Feeders", "Protocol", protocol), 0u);
        RegistryStore::CreateKey(key);
        ASSERT_EQ(RegistryStore::WriteDword(key, "Port", 3), 0u);
        ASSERT_EQ(RegistryStore::WriteString(key, "Params", "9600,8,N,1,N"), 0u);
        ASSERT_EQ(RegistryStore::WriteDword(key, "MsgSize", 160), 0u);
        std::vector<std::string> args{ModemProgram(), "--com", "3", "--record", m_strRecord};
        for (const std::string& rule : rules) {
            args.push_back("--answer");
            args.push_back(rule);
        }
        args.insert(args.end(), options.begin(), options.end());
        m_pModem = std::make_unique<ChildProcess>(args, std::vector<std::string>{});
        ASSERT_TRUE(m_pModem->AwaitOutput("ready ", 30s)) << m_pModem->Output();
    }
    void StartHostProgram() {
        m_pHost = std::make_unique<ChildProcess>(std::vector<std::string>{HostProgram(), "--headless"},
                                                 std::vector<std::string>{"VANTRELL_TIMING_SCALE=0.01"});
        ASSERT_TRUE(m_pHost->Started());
    }
    // Stops the host (so every file has reached its end) and returns its exit status.
    int StopHostProgram() {
        m_pHost->Signal(SIGTERM);
        const int status = m_pHost->Wait();
        m_pHost.reset();
        return status;
    }
    std::size_t FilesLeft() { return SpoolFilesLeft(m_strSpool); }
    bool WaitUntil(const std::function<bool()>& done) { return ::WaitUntil(done, 30s); }
    std::string Received() const { return TempHome::Read(m_strRecord); }
    std::vector<std::string> SentRows() {
        return SqliteRows(m_Home.Path() + "/vantrell.db",
                          "SELECT MobileNumber, Message, IFNULL(MessageRef, '(null)') FROM tblSMSSent "
                          "ORDER BY MobileNumber");
    }

    TempHome m_Home;
    std::string m_strSpool;
    std::string m_strRecord;
    std::unique_ptr<ChildProcess> m_pModem;
    std::unique_ptr<ChildProcess> m_pHost;
};

}  // namespace

TEST_F(ModemEndToEndTest, GsmModemSendsThePduRecordsTheReferenceAndDeletesTheFiles) {
    StartModem("GSMMODEM", {"ATZ => OK", "AT+CMGF=0 => OK", "AT+CMGS=* => >", "PDU => +CMGS: 7{ref} | OK"});
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+491701234567"}, "Hello @ the modem", 3).empty());
    StartHostProgram();
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0; })) << m_pHost->Output();
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+491707654321"}, "Mode 0 text", 0).empty());
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0 && PdusIn(Received()).size() == 2; }))
        << m_pHost->Output();
    // The modem's "+CMGS: n" names each message, whatever its send mode.
    EXPECT_TRUE(m_pHost->AwaitOutput("| SMS Message Sent | Size: 11 Mobile: +491707654321, Msgref 72\n", 30s))
        << m_pHost->Output();
    EXPECT_EQ(m_pHost->Occurrences("| SMS Message Sent | Size: 17 Mobile: +491701234567, Msgref 71\n"), 1)
        << m_pHost->Output();
    EXPECT_EQ(StopHostProgram(), 0);
    EXPECT_TRUE(TmpFiles(m_strSpool + "/Failed").empty());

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
    StartModem("GSMMODEM", {"ATZ => OK", "AT+CMGF=0 => OK", "AT+CMGS=* => >", "PDU => +CMS ERROR: 512"});
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+491701234567"}, "no network", 3).empty());
    StartHostProgram();
    ASSERT_TRUE(WaitUntil([&] { return TmpFiles(m_strSpool + "/Failed").size() == 1; })) << m_pHost->Output();
    ASSERT_TRUE(m_pHost->AwaitOutput("Network Antenna Failed.", 30s)) << m_pHost->Output();
    EXPECT_EQ(StopHostProgram(), 0);
    EXPECT_EQ(FilesLeft(), 0u);
    EXPECT_TRUE(SentRows().empty());
}

TEST_F(ModemEndToEndTest, GsmPhoneIsProbedAndSends) {
    StartModem("GSMPHONE",
               {"AT => OK", "ATZ => OK", "AT+CMGF=0 => OK", "AT+CMGS=* => >", "PDU => +CMGS: 4 | OK"});
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+491701234567"}, "via the phone", 3).empty());
    StartHostProgram();
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0; })) << m_pHost->Output();
    EXPECT_EQ(StopHostProgram(), 0);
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
    EXPECT_EQ(Received().rfind(std::string("\x1B") + "ATZ\r", 0), 0u) << "ESC before the first command";
    const std::vector<GammuPdu> decoded = DecodeModemPdus(PdusIn(Received()));
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].text_hex, ModemUtf8Hex("after the kill"));
    EXPECT_EQ(SentRows(), (std::vector<std::string>{"+491701234567|after the kill|7"}));
    m_pModem->Signal(SIGTERM);
    m_pModem->Wait();
    const std::string log = m_pModem->Output();
    EXPECT_NE(log.find("-- PDU cancelled"), std::string::npos) << log;
    EXPECT_EQ(log.find("+CMGS: 7"), log.rfind("+CMGS: 7")) << "one message went out: " << log;
    m_pModem.reset();
}

TEST_F(ModemEndToEndTest, CdmaModemSendsTheTextWithItsOwnCommand) {
    StartModem("CDMAMODEM", {"AT$HSMSSD=* => OK | $HSMSSD: OK"});
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {"+491701234567"}, "via CDMA", 0).empty());
    StartHostProgram();
    ASSERT_TRUE(WaitUntil([&] { return FilesLeft() == 0; })) << m_pHost->Output();
    EXPECT_EQ(StopHostProgram(), 0);
    EXPECT_EQ(Received(), "AT$HSMSSD=+491701234567,8,0,1\rvia CDMA");
    EXPECT_TRUE(TmpFiles(m_strSpool + "/Failed").empty());
    EXPECT_EQ(SentRows(), (std::vector<std::string>{"+491701234567|via CDMA|(null)"}));
}

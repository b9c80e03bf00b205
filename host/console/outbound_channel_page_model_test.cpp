// outbound_channel_page_model_test.cpp: what the outbound channel page loads per protocol, writes,
// creates and restarts.
#include "host/console/outbound_channel_page_model.h"

#include <filesystem>

#include "common/registry_key.h"
#include "common/vantrell_settings.h"
#include "host/console/config_sheet_test_support.h"

namespace {

// The fixture seeds a spool folder, the priority range 1..3 and the gateway number. It also sets
// SMPP as the current channel and gives the SMPP, BSNLWEB and DATABASE keys values of their own.
class OutboundChannelPageModelTest : public ConfigPageTest {
protected:
    void SetUp() override {
        m_Spool = m_Home.Path() + "/spool/Kestlebury";
        std::filesystem::create_directories(m_Spool);
        SeedString("Servers\\MessageServer", "MessageFolder", m_Spool);
        SeedDword("Servers\\MessageServer", "MinPriority", 1);
        SeedDword("Servers\\MessageServer", "MaxPriority", 3);
        SeedString("System", "MSISDN", "+4915100000");
        // The settings copy must match the registry, because Apply compares the number with this
        // copy.
        AppSettings().m_strMSISDN = "+4915100000";
        SeedString("Feeders", "Protocol", "SMPP");
        SeedString("Feeders\\SMPP", "IpAddress", "smsc.example.org");
        SeedDword("Feeders\\SMPP", "Port", 2775);
        SeedString("Feeders\\SMPP", "UserId", "sender");
        SeedSecret("Feeders\\SMPP", "Password", "Secret");
        SeedDword("Feeders\\SMPP", "MsgSize", 160);
        SeedDword("Feeders\\SMPP", "SenderIDSupported", 1);
        SeedString("Feeders\\BSNLWEB", "IpAddress", "portal.example.org");
        SeedString("Feeders\\BSNLWEB", "UserId", "webuser");
        SeedSecret("Feeders\\BSNLWEB", "Password", "webpw");
        SeedDword("Feeders\\BSNLWEB", "MsgSize", 160);
        SeedString("Feeders\\DATABASE", "DbTable", "Outbox");
        SeedDword("Feeders\\DATABASE", "MsgSize", 120);
    }
    std::string m_Spool;
    COutboundChannelPageModel m_Model;
};

// An unchanged load and apply must journal nothing and send nothing. It still creates folders 1 to
// 3 under the spool, but not 4.
TEST_F(OutboundChannelPageModelTest, AnUnchangedApplyWritesNothingButMakesTheMissingPriorityFolders) {
    m_Model.Load();
    EXPECT_EQ(m_Model.m_strHighPriority, "1");
    EXPECT_EQ(m_Model.m_strLowPriority, "3");
    EXPECT_TRUE(m_Model.SenderIdSupported());
    // On failure, the first message told is shown.
    ASSERT_TRUE(m_Model.Apply(m_Prompt)) << (m_Prompt.m_Told.empty() ? "" : m_Prompt.m_Told[0]);
    EXPECT_TRUE(m_Model.Journal().empty());
    EXPECT_TRUE(SentLines(m_Sink).empty());
    for (int p = 1; p <= 3; ++p) {
        EXPECT_TRUE(std::filesystem::is_directory(m_Spool + "/" + std::to_string(p))) << p;
    }
    EXPECT_FALSE(std::filesystem::exists(m_Spool + "/4"));
}

TEST_F(OutboundChannelPageModelTest,
       PriorityRangeChangeRestartsSpoolerAndMulticastServerChannelChangeOnlySpooler) {
    m_Model.Load();
    // Raising the low number to 5 writes only MaxPriority, restarts both programs and adds folder
    // 5.
    m_Model.m_strLowPriority = "5";
    ASSERT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_EQ(m_Model.Journal(), (std::vector<std::string>{"Servers\\MessageServer\\MaxPriority=5"}));
    EXPECT_EQ(SentLines(m_Sink),
              (std::vector<std::string>{"restart spooler Vantrell SMS Request Processor",
                                        "restart server Vantrell Multicast Message Delivering Server"}));
    EXPECT_TRUE(std::filesystem::is_directory(m_Spool + "/5"));
    // A port change on the same model is a channel change with an unchanged range, so only the
    // spooler restart is expected.
    m_Model.m_strPort = "2776";
    ASSERT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_EQ(m_Model.Journal().back(), "Feeders\\SMPP\\Port=2776");
    EXPECT_EQ(SentLines(m_Sink),
              (std::vector<std::string>{"restart spooler Vantrell SMS Request Processor"}));
}

TEST_F(OutboundChannelPageModelTest, ValidationMessages) {
    // Each case uses a fresh model. The refusal must tell exactly one message and journal nothing.
    const struct {
        const char* name;
        const char* high;
        const char* low;
        const char* size;
        const char* told;
    } cases[] = {
        {"high above low", "4", "3", "160", "Vantrell: High Priority must be less than Low Priority"},
        {"low beyond the spin", "1", "4000000000", "160",
         "Vantrell Message: Please enter an integer between 1 and 50."},
        {"high zero", "0", "3", "160", "Vantrell Message: Please enter an integer between 1 and 50."},
        {"message size 251", "1", "3", "251", "Vantrell Message: Please enter an integer between 1 and 250."},
    };
    for (const auto& c : cases) {
        COutboundChannelPageModel model;
        model.Load();
        model.m_strHighPriority = c.high;
        model.m_strLowPriority = c.low;
        model.m_strMsgSize = c.size;
        SheetRecordingPrompt prompt;
        EXPECT_FALSE(model.Apply(prompt)) << c.name;
        EXPECT_EQ(prompt.m_Told, (std::vector<std::string>{c.told})) << c.name;
        EXPECT_TRUE(model.Journal().empty()) << c.name;
    }
    // No folder 1 exists, because every case was refused before MakePriorityFolders runs.
    EXPECT_FALSE(std::filesystem::exists(m_Spool + "/1"));
}

// High and low equal at 2 give folder 2 only.
TEST_F(OutboundChannelPageModelTest, EqualHighAndLowPriorityIsAcceptedAndMakesOneFolder) {
    m_Model.Load();
    m_Model.m_strHighPriority = "2";
    m_Model.m_strLowPriority = "2";
    ASSERT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_TRUE(std::filesystem::is_directory(m_Spool + "/2"));
    EXPECT_FALSE(std::filesystem::exists(m_Spool + "/1"));
}

TEST_F(OutboundChannelPageModelTest, PasswordsCompareExactlyAndAreStoredProtected) {
    m_Model.Load();
    // "Secret" to "secret" differs only in case but is still written, because secrets compare
    // exactly. The journal shows it as <protected>, and the plain text is not what gets stored.
    m_Model.m_strPassword = "secret";
    // "sender" to "SENDER" writes nothing, so text values compare without regard to letter case.
    m_Model.m_strLogin = "SENDER";  // letter case alone: no change
    ASSERT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_EQ(m_Model.Journal(), (std::vector<std::string>{"Feeders\\SMPP\\Password=<protected>"}));
    EXPECT_NE(StoredString("Feeders\\SMPP", "Password"), "secret");
}

TEST_F(OutboundChannelPageModelTest, TheWebPortalUsesItsOwnFieldsTrimmedAndNeverEmpty) {
    m_Model.Load();
    // Choosing BSNLWEB loads the web fields from its own key and empties the connection address.
    m_Model.ChooseProtocol("BSNLWEB");
    EXPECT_EQ(m_Model.m_strWebSite, "portal.example.org");
    EXPECT_EQ(m_Model.m_strAddress, "");
    EXPECT_EQ(m_Model.m_strWebPassword, "webpw");
    m_Model.m_strWebSite = "  portal2.example.org ";
    m_Model.m_strWebUser = "";
    // Only the protocol and the trimmed site are written. The emptied user keeps its stored value.
    // The protocol change updates the settings and restarts just the spooler.
    ASSERT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_EQ(m_Model.Journal(),
              (std::vector<std::string>{"Feeders\\Protocol=BSNLWEB",
                                        "Feeders\\BSNLWEB\\IpAddress=portal2.example.org"}));
    EXPECT_EQ(AppSettings().m_strFeederProtocol, "BSNLWEB");
    EXPECT_EQ(SentLines(m_Sink),
              (std::vector<std::string>{"restart spooler Vantrell SMS Request Processor"}));
}

TEST_F(OutboundChannelPageModelTest, TheDatabaseFeederGetsItsOwnValuesNotTheHiddenChannelFields) {
    m_Model.Load();
    // A message size typed while SMPP was chosen must not reach the database key, so the stored
    // 120 stays.
    m_Model.m_strMsgSize = "99";  // typed for SMPP, then hidden
    m_Model.ChooseProtocol("DATABASE");
    EXPECT_EQ(m_Model.m_DbFields[COutboundChannelPageModel::kDbTable], "Outbox");
    m_Model.m_DbFields[COutboundChannelPageModel::kDbTable] = "";  // emptied: the stored value stays
    m_Model.m_DbFields[COutboundChannelPageModel::kDbMobile] = "Mobile";
    ASSERT_TRUE(m_Model.Apply(m_Prompt)) << (m_Prompt.m_Told.empty() ? "" : m_Prompt.m_Told[0]);
    // The expected journal also holds a DbDefault=0 write besides the changed DbMobile. The
    // emptied DbTable keeps "Outbox".
    EXPECT_EQ(m_Model.Journal(),
              (std::vector<std::string>{"Feeders\\Protocol=DATABASE", "Feeders\\DATABASE\\DbDefault=0",
                                        "Feeders\\DATABASE\\DbMobile=Mobile"}));
    EXPECT_EQ(StoredDword("Feeders\\DATABASE", "MsgSize"), 120u);
    EXPECT_EQ(StoredString("Feeders\\DATABASE", "DbTable"), "Outbox");
}

TEST_F(OutboundChannelPageModelTest, OnlyTheGatewayNumberChangedWritesItAndRestartsNothing) {
    m_Model.Load();
    // Only the gateway number changes: it is written and copied into the settings, and no restart
    // is sent.
    m_Model.m_strMSISDN = "+4915199999";
    ASSERT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_EQ(m_Model.Journal(), (std::vector<std::string>{"System\\MSISDN=+4915199999"}));
    EXPECT_EQ(AppSettings().m_strMSISDN, "+4915199999");
    EXPECT_TRUE(SentLines(m_Sink).empty());
}

TEST_F(OutboundChannelPageModelTest, AProtocolWithoutAKeyIsStoredByNameAlone) {
    ExpectProtocolWithoutKeyStoredAlone(m_Model, m_Prompt, "Feeders", "NOSUCH");
}

}  // namespace

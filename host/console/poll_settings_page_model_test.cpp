// poll_settings_page_model_test.cpp: what the poll settings page loads per protocol, writes and restarts.
#include "host/console/poll_settings_page_model.h"

#include "common/registry_key.h"
#include "common/vantrell_settings.h"
#include "host/console/config_sheet_test_support.h"

namespace {

// SMPP is the chosen protocol with full connection values; DATABASE has a table, a mobile column
// and a protected password; GSMMODEM has only an address.
class PollSettingsPageModelTest : public ConfigPageTest {
protected:
    void SetUp() override {
        SeedString("Receivers", "Protocol", "SMPP");
        SeedString("Receivers\\SMPP", "IpAddress", "smsc.example.org");
        SeedDword("Receivers\\SMPP", "Port", 2775);
        SeedString("Receivers\\SMPP", "UserId", "poller");
        SeedSecret("Receivers\\SMPP", "Password", "Secret");
        SeedString("Receivers\\SMPP", "Params", "VMA");
        SeedDword("Receivers\\SMPP", "MsgSize", 160);
        SeedDword("Receivers\\DATABASE", "DbDefault", 0);
        SeedString("Receivers\\DATABASE", "DbTable", "Inbox");
        SeedString("Receivers\\DATABASE", "DbMobile", "Mobile");
        SeedSecret("Receivers\\DATABASE", "DbPwd", "DbSecret");
        SeedString("Receivers\\GSMMODEM", "IpAddress", "COM1");
    }
    CPollSettingsPageModel m_Model;
};

// Keys come first in registry order, then the known receivers that have no key yet, so DATABASE
// sits second.
TEST_F(PollSettingsPageModelTest, LoadsTheProtocolListAndTheSelectedProtocolsValues) {
    m_Model.Load();
    // The keys in registry order, then the built receivers without a key yet.
    EXPECT_EQ(m_Model.m_Protocols, (std::vector<std::string>{"SMPP", "DATABASE", "GSMMODEM", "GSMPHONE",
                                                             "SIMULATOR", "CDMAMODEM", "XML"}));
    EXPECT_EQ(m_Model.m_strProtocol, "SMPP");
    EXPECT_EQ(m_Model.m_strAddress, "smsc.example.org");
    EXPECT_EQ(m_Model.m_strPort, "2775");
    EXPECT_EQ(m_Model.m_strPassword, "Secret");
    EXPECT_FALSE(m_Model.ShowsDatabase());
}

// Apply writes the protocol name each time, but the port is the only value that differs, so it is
// the only value written; the spooler restart is sent before the server restart.
TEST_F(PollSettingsPageModelTest, OnlyThePortChangedWritesItAndRestartsThePollServer) {
    m_Model.Load();
    m_Model.m_strPort = "2776";
    ASSERT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_EQ(m_Model.Journal(),
              (std::vector<std::string>{"Receivers\\Protocol=SMPP", "Receivers\\SMPP\\Port=2776"}));
    EXPECT_EQ(SentLines(m_Sink),
              (std::vector<std::string>{"restart spooler Vantrell SMS Request Processor",
                                        "restart server Vantrell SMS Service Request Server"}));
}

// "SMSC.example.org" equals the stored address apart from letter case, so nothing besides the
// protocol is written and nothing restarts; the password compares exactly, so "secret" replaces
// "Secret".
TEST_F(PollSettingsPageModelTest, LetterCaseIsNoChangeExceptForThePassword) {
    m_Model.Load();
    m_Model.m_strAddress = "SMSC.example.org";
    ASSERT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_EQ(m_Model.Journal(), (std::vector<std::string>{"Receivers\\Protocol=SMPP"}));
    EXPECT_TRUE(SentLines(m_Sink).empty());
    m_Model.m_strPassword = "secret";
    ASSERT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_EQ(m_Model.Journal().back(), "Receivers\\SMPP\\Password=<protected>");
    CRegistryKey registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(RegistryLayout::kRoot));
    ASSERT_TRUE(registry.OpenSubKey("Receivers\\SMPP"));
    EXPECT_EQ(registry.QueryProtectedValue("Password"), "secret");
    // The readable value comes only through QueryProtectedValue; the raw stored string differs
    // from the plain text.
    EXPECT_NE(StoredString("Receivers\\SMPP", "Password"), "secret");  // never stored readable
}

// ChooseProtocol loads the DATABASE values; the hidden message size "0" lies outside 1..250 yet is
// not refused.
TEST_F(PollSettingsPageModelTest, ChoosingDatabaseLoadsItsValuesAndSkipsTheHiddenRangeCheck) {
    m_Model.Load();
    m_Model.ChooseProtocol("DATABASE");
    EXPECT_TRUE(m_Model.ShowsDatabase());
    EXPECT_EQ(m_Model.m_DbFields[CPollSettingsPageModel::kDbTable], "Inbox");
    EXPECT_EQ(m_Model.m_DbFields[CPollSettingsPageModel::kDbPwd], "DbSecret");
    EXPECT_EQ(m_Model.m_strMsgSize, "0");  // hidden, out of the visible range, not checked
    m_Model.m_DbFields[CPollSettingsPageModel::kDbTable] = "Requests";
    // An empty database field writes nothing, so the stored "Mobile" stays, as checked below.
    m_Model.m_DbFields[CPollSettingsPageModel::kDbMobile] = "";  // an emptied field keeps the stored value
    ASSERT_TRUE(m_Model.Apply(m_Prompt)) << (m_Prompt.m_Told.empty() ? "" : m_Prompt.m_Told[0]);
    // DbDefault is journaled beside the changed table name; no connection value changed, so no
    // restart message is sent, while the settings take DATABASE as the protocol.
    EXPECT_EQ(m_Model.Journal(),
              (std::vector<std::string>{"Receivers\\Protocol=DATABASE", "Receivers\\DATABASE\\DbDefault=0",
                                        "Receivers\\DATABASE\\DbTable=Requests"}));
    EXPECT_EQ(StoredString("Receivers\\DATABASE", "DbMobile"), "Mobile");
    EXPECT_TRUE(SentLines(m_Sink).empty());
    EXPECT_EQ(AppSettings().m_strReceiverProtocol, "DATABASE");
}

TEST_F(PollSettingsPageModelTest, VisibleNumbersOutsideTheirRangesAreRefused) {
    const struct {
        const char* name;
        const char* port;
        const char* size;
        const char* message;
    } cases[] = {
        {"message size 0", "2775", "0", "between 1 and 250"},
        {"message size 251", "2775", "251", "between 1 and 250"},
        {"new port 0", "0", "160", "between 1 and 32767"},
        {"port not a number", "smpp", "160", "between 1 and 32767"},
    };
    // A fresh model per case; every check runs before the protocol write, so a refused Apply
    // leaves the journal empty and tells exactly one message.
    for (const auto& c : cases) {
        CPollSettingsPageModel model;
        model.Load();
        model.m_strPort = c.port;
        model.m_strMsgSize = c.size;
        SheetRecordingPrompt prompt;
        EXPECT_FALSE(model.Apply(prompt)) << c.name;
        ASSERT_EQ(prompt.m_Told.size(), 1u) << c.name;
        EXPECT_NE(prompt.m_Told[0].find(c.message), std::string::npos) << c.name;
        EXPECT_TRUE(model.Journal().empty()) << c.name;
    }
}

// CIMD has no key in the fixture, so it takes the path that stores the protocol name alone.
TEST_F(PollSettingsPageModelTest, AProtocolWithoutAKeyIsStoredByNameAlone) {
    ExpectProtocolWithoutKeyStoredAlone(m_Model, m_Prompt, "Receivers", "CIMD");
}

}  // namespace

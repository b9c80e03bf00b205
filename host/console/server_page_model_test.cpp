// server_page_model_test.cpp: what the server page loads, writes and asks the main window to do.
#include "host/console/server_page_model.h"

#include "host/console/config_sheet_test_support.h"

namespace {

// The fixture seeds three servers the page shows, one it ignores (the polling scheduler), and
// three ports.
class ServerPageModelTest : public ConfigPageTest {
protected:
    void SetUp() override {
        Entry("Servers\\#1", "Vantrell SMTP Server", 50, 1);
        Entry("Servers\\#2", "Vantrell Mobile Web Server", 40, 0);
        // "Vantrell Mail Polling Scheduler" contains none of the rule words, so its group is -1
        // and the page ignores it.
        Entry("Servers\\#3", "Vantrell Mail Polling Scheduler", 5, 1);
        Entry("Servers\\MessageServer", "Vantrell Multicast Message Delivering Server", 30, 1);
        SeedDword("Ports", "SMTP Port", 25);
        SeedDword("Ports", "WebServer Port", 80);
        SeedDword("Ports", "Message Port", 9000);
    }
    static void Entry(const std::string& key, const std::string& name, DWORD threads, DWORD active) {
        SeedString(key, "Name", name);
        SeedDword(key, "ThreadCount", threads);
        SeedDword(key, "Active", active);
    }
    CServerPageModel m_Model;
};

TEST_F(ServerPageModelTest, LoadsEntriesByNameWithMessageServerAsTheLastEntry) {
    m_Model.Load();
    EXPECT_EQ(m_Model.m_Groups[CServerPageModel::kMail].Threads, "50");
    EXPECT_TRUE(m_Model.m_Groups[CServerPageModel::kMail].Active);
    EXPECT_EQ(m_Model.m_Groups[CServerPageModel::kWeb].Threads, "40");
    EXPECT_EQ(m_Model.m_Groups[CServerPageModel::kWeb].Port, "80");
    EXPECT_EQ(m_Model.m_Groups[CServerPageModel::kMulticast].Threads, "30");
    EXPECT_EQ(m_Model.m_Groups[CServerPageModel::kMulticast].Port, "9000");
    EXPECT_EQ(m_Model.m_Groups[CServerPageModel::kPoll].Threads, "1");  // no entry: the page's start value
}

// The lower-case name fails because matching is case-sensitive, and "Web SMS gateway" goes to web
// because the Web rule comes before SMS.
TEST_F(ServerPageModelTest, NamesChooseTheirGroupByCaseSensitiveWordsFirstMatchWins) {
    const struct {
        const char* name;
        int group;
    } cases[] = {
        {"Vantrell SMTP Server", CServerPageModel::kMail},
        {"Vantrell SMS Service Request Server", CServerPageModel::kPoll},
        {"Web SMS gateway", CServerPageModel::kWeb},
        {"vantrell smtp server", -1},
        {"Vantrell Scheduled Services Server", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CServerPageModel::GroupOfName(c.name), c.group) << c.name;
    }
}

// The journal lists only the two changed values, and the port's restart comes after the list's
// thread and restart messages.
TEST_F(ServerPageModelTest, ApplyWritesChangedCountsAndPortsAndRestartsInOrder) {
    m_Model.Load();
    m_Model.m_Groups[CServerPageModel::kMail].Threads = "60";
    m_Model.m_Groups[CServerPageModel::kWeb].Port = "8080";
    ASSERT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_EQ(m_Model.Journal(),
              (std::vector<std::string>{"Servers\\#1\\ThreadCount=60", "Ports\\WebServer Port=8080"}));
    EXPECT_EQ(SentLines(m_Sink), (std::vector<std::string>{"server threads Vantrell SMTP Server 60",
                                                           "restart server Vantrell SMTP Server",
                                                           "restart server Vantrell Mobile Web Server"}));
    EXPECT_EQ(StoredDword("Servers\\#1", "ThreadCount"), 60u);
    EXPECT_TRUE(m_Prompt.m_Told.empty());
}

TEST_F(ServerPageModelTest, ChangingOnlyTheActivationWritesItAndRestartsNothing) {
    m_Model.Load();
    m_Model.m_Groups[CServerPageModel::kWeb].Active = true;
    ASSERT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_EQ(m_Model.Journal(), (std::vector<std::string>{"Servers\\#2\\Active=1"}));
    EXPECT_TRUE(SentLines(m_Sink).empty());
}

// Each case also makes a valid web-port change, which proves that one refused value stops every
// write, including valid ones.
TEST_F(ServerPageModelTest, TypedCountsAndPortsOutsideTheirRangesAreRefusedBeforeAnyWrite) {
    const struct {
        const char* name;
        int group;
        bool port;
        const char* typed;
        const char* message;
    } cases[] = {
        {"thread count above the spin", CServerPageModel::kMail, false, "500", "between 25 and 150"},
        {"thread count not a number", CServerPageModel::kWeb, false, "lots", "between 25 and 150"},
        {"port zero", CServerPageModel::kMulticast, true, "0", "between 1 and 32767"},
        {"port too high", CServerPageModel::kMail, true, "70000", "between 1 and 32767"},
    };
    for (const auto& c : cases) {
        CServerPageModel model;
        model.Load();
        model.m_Groups[CServerPageModel::kWeb].Port = "81";  // a valid change that must not be written
        (c.port ? model.m_Groups[c.group].Port : model.m_Groups[c.group].Threads) = c.typed;
        SheetRecordingPrompt prompt;
        EXPECT_FALSE(model.Apply(prompt)) << c.name;
        ASSERT_EQ(prompt.m_Told.size(), 1u) << c.name;
        EXPECT_NE(prompt.m_Told[0].find(c.message), std::string::npos) << c.name << ": " << prompt.m_Told[0];
        // Every refusal message must also carry this text, checked for each case.
        EXPECT_NE(prompt.m_Told[0].find("Vantrell Message"), std::string::npos) << c.name;
        EXPECT_TRUE(model.Journal().empty()) << c.name;
    }
    EXPECT_TRUE(SentLines(m_Sink).empty());
    EXPECT_EQ(StoredDword("Ports", "WebServer Port"), 80u);
}

// The stored web count of 5 is below 25, but it was not edited, so it is not checked.
TEST_F(ServerPageModelTest, StoredValuesOutsideTheRangeDoNotBlockOtherChanges) {
    SeedDword("Servers\\#2", "ThreadCount", 5);
    m_Model.Load();
    m_Model.m_Groups[CServerPageModel::kMail].Active = false;
    EXPECT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_EQ(m_Model.Journal(), (std::vector<std::string>{"Servers\\#1\\Active=0"}));
}

// With Servers deleted, Apply passes while nothing is edited and fails with one message naming
// Servers once a count changes.
TEST_F(ServerPageModelTest, AMissingServersListIsReportedWhenSomethingWasChanged) {
    RegistryStore::DeleteKey(KeyPath("Servers"));
    m_Model.Load();
    EXPECT_TRUE(m_Model.Apply(m_Prompt));  // nothing edited: nothing to report
    m_Model.m_Groups[CServerPageModel::kMail].Threads = "70";
    EXPECT_FALSE(m_Model.Apply(m_Prompt));
    ASSERT_EQ(m_Prompt.m_Told.size(), 1u);
    EXPECT_NE(m_Prompt.m_Told[0].find("Servers"), std::string::npos);
}

}  // namespace

// handler_manager_test.cpp: the handler lists in the registry and their services in SQLite.
#include "host/console/handler_manager.h"

#include "common/numbered_list.h"
#include "host/console/console_registry_list.h"
#include "host/console/console_test_support.h"
#include "platform/registry_store.h"

namespace {

const std::string kHandlers = ConsoleKeyPath("Handlers");

// The fixture runs the models against the test's registry and its SQLite connection, and collects
// prompt messages in m_Prompt.
class HandlerManagerTest : public ConsoleDatabaseTest {
protected:
    // Follows the entry dialog's OK path without any widgets: add mode, given fields, Done's
    // result.
    bool Add(int type, const std::string& keyword, const std::string& file, bool enabled) {
        CServiceHandlerEntryModel entry(&m_Connection, m_Prompt, type, CServiceHandlerEntryModel::kAdd);
        entry.m_strKeyword = keyword;
        entry.m_strFile = file;
        entry.m_bEnabled = enabled;
        return entry.Done();
    }
    std::vector<ManagerRow> Listed(int type) {
        CServiceHandlerManagerModel model(&m_Connection, m_Prompt, type);
        model.PopulateList();
        return model.List().Rows();
    }
};

TEST_F(HandlerManagerTest, AddingCreatesTheListEntryAndTheService) {
    // The keyword " NEWS " is expected back trimmed. Rows come back in entry-number order, not
    // sorted.
    EXPECT_TRUE(Add(kRequestHandlers, " NEWS ", "/lib/news.dll", true));
    EXPECT_TRUE(Add(kRequestHandlers, "JOKES", "/lib/jokes.dll", false));
    EXPECT_TRUE(Add(kScriptHandlers, "QUIZ", "/s/quiz.csf", true));
    EXPECT_EQ(Listed(kRequestHandlers), (std::vector<ManagerRow>{{"NEWS", "/lib/news.dll", "Enabled"},
                                                                 {"JOKES", "/lib/jokes.dll", "Disabled"}}));
    EXPECT_EQ(Listed(kScriptHandlers), (std::vector<ManagerRow>{{"QUIZ", "/s/quiz.csf", ""}}));
    RegistryValue active;
    // Script entries never get an Active value.
    EXPECT_EQ(RegistryStore::ReadValue(ConsoleKeyPath("DbHandler\\#1"), "Active", active), kRegistryNotFound);
    EXPECT_EQ(Rows("SELECT Service FROM ServiceList ORDER BY Service"),
              (std::vector<std::string>{"JOKES", "NEWS", "QUIZ"}));
}

TEST_F(HandlerManagerTest, RefusesABlankKeywordOrFile) {
    EXPECT_FALSE(Add(kRequestHandlers, "  ", "/lib/a.dll", true));
    // The prompt records "title: text". Here the title is kVantrellMessageTitle.
    EXPECT_EQ(m_Prompt.m_Told.back(), "Vantrell Message: Please Enter Keyword");
    EXPECT_FALSE(Add(kRequestHandlers, "A", " ", true));
    EXPECT_EQ(m_Prompt.m_Told.back(), "Vantrell Message: Please Select File");
}

// Removing one of two entries of a keyword used to drop the keyword's service and its grants too.
TEST_F(HandlerManagerTest, TheServiceAndItsGrantsGoOnlyWithTheKeywordsLastEntry) {
    // The three adds create NEWS #1, NEWS #2 and JOKES #3. Row 0 is NEWS #1.
    ASSERT_TRUE(Add(kRequestHandlers, "NEWS", "/lib/news1.dll", true));
    ASSERT_TRUE(Add(kRequestHandlers, "NEWS", "/lib/news2.dll", true));
    ASSERT_TRUE(Add(kRequestHandlers, "JOKES", "/lib/jokes.dll", true));
    Exec("INSERT INTO SubscriberServices (MobileNumber, Service) VALUES ('9001', 'NEWS'), ('9001', 'JOKES')");
    CServiceHandlerManagerModel model(&m_Connection, m_Prompt, kRequestHandlers);
    model.PopulateList();
    model.List().Select(0);
    EXPECT_TRUE(model.Delete());
    EXPECT_EQ(m_Prompt.m_Asked.back(), "Confirm Deletion: Are you sure you want to delete that service?");
    // #1 deleted: the last entry (JOKES) took its number.
    EXPECT_EQ(Listed(kRequestHandlers), (std::vector<ManagerRow>{{"JOKES", "/lib/jokes.dll", "Enabled"},
                                                                 {"NEWS", "/lib/news2.dll", "Enabled"}}));
    // One NEWS entry is still registered after the first delete, so its grant survives.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM SubscriberServices WHERE Service = 'NEWS'"),
              std::vector<std::string>{"1"});
    // Deleting the remaining NEWS entry removes its ServiceList row and grants. JOKES keeps both.
    model.List().Select(model.List().Find("NEWS"));
    EXPECT_TRUE(model.Delete());
    EXPECT_EQ(Rows("SELECT Service FROM ServiceList ORDER BY Service"), (std::vector<std::string>{"JOKES"}));
    EXPECT_EQ(Rows("SELECT Service FROM SubscriberServices"), (std::vector<std::string>{"JOKES"}));
}

TEST_F(HandlerManagerTest, ModifyKeepsTheKeywordAndChangesFileAndState) {
    ASSERT_TRUE(Add(kRequestHandlers, "NEWS", "/lib/news.dll", true));
    CServiceHandlerEntryModel entry(&m_Connection, m_Prompt, kRequestHandlers,
                                    CServiceHandlerEntryModel::kModify, "NEWS");
    // Load fills the file and enabled state from the registry. Done then writes the changes back
    // under the same keyword.
    entry.Load();
    EXPECT_EQ(entry.m_strFile, "/lib/news.dll");
    EXPECT_TRUE(entry.m_bEnabled);
    entry.m_strFile = "/lib/news3.dll";
    entry.m_bEnabled = false;
    EXPECT_TRUE(entry.Done());
    EXPECT_EQ(Listed(kRequestHandlers), (std::vector<ManagerRow>{{"NEWS", "/lib/news3.dll", "Disabled"}}));
}

TEST_F(HandlerManagerTest, ApplyRestartsTheServiceRequestSpooler) {
    CServiceHandlerManagerModel model(&m_Connection, m_Prompt, kScriptHandlers);
    std::string restarted;
    model.Apply([&](const std::string& name) { restarted = name; });
    EXPECT_EQ(restarted, "Vantrell Service Request Processor");
    // No DbHandler key exists, so the error is told with an empty title. That gives the leading ":
    // ".
    model.PopulateList();  // no DbHandler key yet
    EXPECT_EQ(m_Prompt.m_Told.back(), ": Error in Reading Registry Key");
}

}  // namespace

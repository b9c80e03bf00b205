// pop_server_manager_test.cpp: POP server mappings on SQLite.
#include "host/console/pop_server_manager.h"

#include "host/console/console_test_support.h"

namespace {

using PopServerManagerTest = ConsoleDatabaseTest;

// One create checks both trimming and lower-casing: "  Office " and " pop.example.org  " are
// stored as office and pop.example.org.
TEST_F(PopServerManagerTest, CreateStoresTheShortNameTrimmedInLowerCase) {
    CPopServerMappingModel entry(&m_Connection, m_Prompt, CPopServerMappingModel::kCreate);
    entry.m_strShortName = "  Office ";
    entry.m_strAddress = " pop.example.org  ";
    EXPECT_TRUE(entry.Done());
    EXPECT_EQ(m_Prompt.m_Told.back(), "Server Mapping Creation: Mapping Created");
    EXPECT_EQ(Rows("SELECT ShortName, ServerAddr FROM MapPOPServer"),
              std::vector<std::string>{"office|pop.example.org"});
    // A create with both fields empty still succeeds, because no row has the empty lowered name
    // yet. That leaves two rows.
    CPopServerMappingModel empty(&m_Connection, m_Prompt, CPopServerMappingModel::kCreate);
    EXPECT_TRUE(empty.Done());  // empty fields are stored as they are
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM MapPOPServer"), std::vector<std::string>{"2"});
}

TEST_F(PopServerManagerTest, ModifyChangesOnlyTheAddress) {
    // The row is inserted in mixed case to show that modify keeps the stored short name exactly
    // and changes only the address.
    Exec("INSERT INTO MapPOPServer (ShortName, ServerAddr) VALUES ('Office', 'old.example.org')");
    CPopServerMappingModel entry(&m_Connection, m_Prompt, CPopServerMappingModel::kModify, "Office");
    EXPECT_TRUE(entry.Load());
    EXPECT_EQ(entry.m_strAddress, "old.example.org");
    entry.m_strAddress = "new.example.org";
    EXPECT_TRUE(entry.Done());
    EXPECT_EQ(m_Prompt.m_Told.back(), "Server Mapping Modification: Mapping Modified");
    EXPECT_EQ(Rows("SELECT ShortName, ServerAddr FROM MapPOPServer"),
              std::vector<std::string>{"Office|new.example.org"});
}

// Every operation runs on m_Closed, and each must leave its own message as the last one reported.
// The titles differ by operation.
TEST_F(PopServerManagerTest, FailuresAreReportedAndNothingCloses) {
    CPopServerMappingModel entry(&m_Closed, m_Prompt, CPopServerMappingModel::kModify, "office");
    EXPECT_FALSE(entry.Load());
    EXPECT_EQ(m_Prompt.m_Told.back(),
              "Server Mapping Modification: Error in accessing database. Please try again.");
    EXPECT_FALSE(entry.Done());
    EXPECT_EQ(m_Prompt.m_Told.back(),
              "Server Mapping Modification: Error in modifying the mapping. Please try again.");
    CPopServerMappingManagerModel model(&m_Closed, m_Prompt);
    model.PopulateList();
    EXPECT_EQ(m_Prompt.m_Told.back(),
              "Server Mapping: Error in accessing server list from database. Please try again.");
    // The row is added by hand because PopulateList on this connection added none. Selecting it
    // lets Delete reach DeleteRecord, and the row must survive the failure.
    model.List().AddItem("office", "pop");
    model.List().Select(0);
    EXPECT_FALSE(model.Delete());
    EXPECT_EQ(m_Prompt.m_Told.back(),
              "Server Mapping Deletion: Error in deleting mapping. Please try again.");
    EXPECT_EQ(model.List().Count(), 1);
}

TEST_F(PopServerManagerTest, ListsTrimmedRowsAndDeletesTheMapping) {
    // The stored values carry trailing blanks. The list must show them trimmed, while the table
    // keeps them.
    Exec(
        "INSERT INTO MapPOPServer (ShortName, ServerAddr) VALUES ('office  ', 'pop.example.org  '), ('home', "
        "'h')");
    CPopServerMappingManagerModel model(&m_Connection, m_Prompt);
    model.PopulateList();
    ASSERT_EQ(model.List().Count(), 2);
    EXPECT_EQ(model.List().Row(0).Key, "office");
    EXPECT_EQ(model.List().Row(0).Second, "pop.example.org");
    // Searching "HO" picks the home row. After the confirmation question, only that row is
    // deleted, and office keeps its blanks in the table.
    model.List().Search("HO");
    EXPECT_TRUE(model.Delete());
    EXPECT_EQ(m_Prompt.m_Asked.back(), "Confirm Deletion: Are you sure you want to delete that mapping?");
    EXPECT_EQ(Rows("SELECT ShortName FROM MapPOPServer"), std::vector<std::string>{"office  "});
}

}  // namespace

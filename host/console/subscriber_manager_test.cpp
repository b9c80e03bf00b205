// subscriber_manager_test.cpp: the mobile numbers' manager and entry dialog on SQLite.
#include "host/console/subscriber_manager.h"

#include "host/console/console_test_support.h"

namespace {

using SubscriberManagerTest = ConsoleDatabaseTest;

// The numbers are inserted out of order; the sorted list puts 447700 first, and the prefix "9198"
// selects index 1, which is 919800.
TEST_F(SubscriberManagerTest, ListsEveryNumberSortedAndSearchesByPrefix) {
    for (const char* number : {"919800", "447700", "919811"}) {
        Exec("INSERT INTO SubscriberMaster (MobileNumber, SMSEnabled) VALUES (?, 1)", {DbValue(number)});
    }
    CMobileUserManagerModel model(&m_Connection, m_Prompt);
    model.PopulateList();
    ASSERT_EQ(model.List().Count(), 3);
    EXPECT_EQ(model.List().Row(0).Key, "447700");
    model.List().Search("9198");
    EXPECT_EQ(model.List().Selected(), 1);
    EXPECT_TRUE(m_Prompt.m_Told.empty());
}

// The closed connection makes the read fail; the message title is empty, hence the leading ": " in
// what the prompt records.
TEST_F(SubscriberManagerTest, AFailedReadSaysSoAndListsNothing) {
    CMobileUserManagerModel model(&m_Closed, m_Prompt);
    model.PopulateList();
    EXPECT_EQ(model.List().Count(), 0);
    ASSERT_EQ(m_Prompt.m_Told.size(), 1u);
    EXPECT_EQ(m_Prompt.m_Told[0], std::string(": ") + kSqlLoadFailure);
}

// Number 9001 has two rows and a service grant.
TEST_F(SubscriberManagerTest, DeleteAsksAndRemovesEveryRowOfTheNumberButNotItsGrants) {
    Exec(
        "INSERT INTO SubscriberMaster (MobileNumber, SMSEnabled) VALUES ('9001', 1), ('9001', 0), ('9002', "
        "1)");
    Exec("INSERT INTO SubscriberServices (MobileNumber, Service) VALUES ('9001', 'NEWS')");
    CMobileUserManagerModel model(&m_Connection, m_Prompt);
    model.PopulateList();
    // With nothing selected, Delete fails without asking.
    EXPECT_FALSE(model.Delete());  // nothing selected: nothing asked
    EXPECT_TRUE(m_Prompt.m_Asked.empty());
    model.List().Select(0);
    m_Prompt.m_bAnswer = false;
    EXPECT_FALSE(model.Delete());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM SubscriberMaster"), std::vector<std::string>{"3"});
    m_Prompt.m_bAnswer = true;
    model.List().Select(model.List().Find("9001"));
    // One statement removes both 9001 rows, but leaves the SubscriberServices row untouched.
    EXPECT_TRUE(model.Delete());
    EXPECT_EQ(m_Prompt.m_Asked.back(),
              "Confirm Deletion: Are you sure you want to delete this mobile number?");
    EXPECT_EQ(Rows("SELECT MobileNumber FROM SubscriberMaster"), std::vector<std::string>{"9002"});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM SubscriberServices"), std::vector<std::string>{"1"});
    // The list drops only the selected row, so the count falls from 3 to 2.
    EXPECT_EQ(model.List().Count(), 2);  // the second row of the number stays until the next opening
}

// DeleteRecord fails on the closed connection, so the listed row stays.
TEST_F(SubscriberManagerTest, AFailedDeleteKeepsTheRow) {
    CMobileUserManagerModel model(&m_Closed, m_Prompt);
    model.List().AddItem("9001");
    model.List().Select(0);
    EXPECT_FALSE(model.Delete());
    EXPECT_EQ(model.List().Count(), 1);
}

// The blanks around the number are trimmed before it is stored, a second Add of the same number is
// refused, and a number of blanks is refused with a prompt.
TEST_F(SubscriberManagerTest, AddStoresTheFlagAndRefusesADuplicateOrABlankNumber) {
    CSubscriberEntryModel entry(&m_Connection, m_Prompt, CSubscriberEntryModel::kAdd);
    entry.m_strNumber = " 919812 ";
    entry.m_bEnabled = true;
    EXPECT_TRUE(entry.Add());
    EXPECT_EQ(entry.Status(), "Mobile Number Added");
    EXPECT_EQ(Rows("SELECT MobileNumber, SMSEnabled FROM SubscriberMaster"),
              std::vector<std::string>{"919812|1"});
    EXPECT_FALSE(entry.Add());
    EXPECT_EQ(entry.Status(), "Mobile Number Already Exists");
    entry.m_strNumber = "   ";
    EXPECT_FALSE(entry.Add());
    EXPECT_EQ(m_Prompt.m_Told.back(), "Vantrell Message: Please Enter Mobile No");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM SubscriberMaster"), std::vector<std::string>{"1"});
}

// The stored flag 1 is loaded, Edit clears it so the lookup gives -1, and once the row is gone
// Edit refuses.
TEST_F(SubscriberManagerTest, EditLoadsAndChangesTheFlagOrSaysTheNumberIsGone) {
    Exec("INSERT INTO SubscriberMaster (MobileNumber, SMSEnabled) VALUES ('9001', 1)");
    CSubscriberEntryModel entry(&m_Connection, m_Prompt, CSubscriberEntryModel::kModify, "9001");
    entry.Load();
    EXPECT_TRUE(entry.m_bEnabled);
    entry.m_bEnabled = false;
    EXPECT_TRUE(entry.Edit());
    EXPECT_EQ(entry.Status(), "Mobile Number Updated");
    EXPECT_EQ(entry.LookupSubscriber("9001"), -1);
    Exec("DELETE FROM SubscriberMaster");
    EXPECT_FALSE(entry.Edit());
    EXPECT_EQ(entry.Status(), "Mobile Number Does Not Exists");
}

}  // namespace

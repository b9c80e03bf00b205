// service_access_manager_test.cpp: service grants on SQLite.
#include "host/console/service_access_manager.h"

#include "host/console/console_test_support.h"

namespace {

// NEWS is both a service keyword and a category, which tests that the offered services hold each
// value once.
class ServiceAccessTest : public ConsoleDatabaseTest {
protected:
    void SetUp() override {
        ConsoleDatabaseTest::SetUp();
        Exec("INSERT INTO SubscriberMaster (MobileNumber, SMSEnabled) VALUES ('9001', 1), ('9002', 1)");
        Exec("INSERT INTO ServiceList (Service) VALUES ('NEWS'), ('A_SERVICE_KEYWORD_OF_25CH')");
        Exec("INSERT INTO CategoryMaster (CategoryName) VALUES ('NEWS'), ('JOKES')");
    }
};

// Keywords may have 25 characters; they used to be read into 10 and granted cut short.
TEST_F(ServiceAccessTest, OffersWholeKeywordsAndCategoriesOnce) {
    CAddUserAccessModel entry(&m_Connection, m_Prompt);
    entry.Load();
    EXPECT_EQ(entry.m_Numbers, (std::vector<std::string>{"9001", "9002"}));
    // Byte order puts the 25-character keyword first, then JOKES and NEWS, with NEWS only once.
    EXPECT_EQ(entry.m_Services, (std::vector<std::string>{"A_SERVICE_KEYWORD_OF_25CH", "JOKES", "NEWS"}));
    entry.SelectAll(true);
    entry.m_strService = "A_SERVICE_KEYWORD_OF_25CH";
    EXPECT_TRUE(entry.Done());
    EXPECT_EQ(Rows("SELECT MobileNumber, Service FROM SubscriberServices ORDER BY MobileNumber"),
              (std::vector<std::string>{"9001|A_SERVICE_KEYWORD_OF_25CH", "9002|A_SERVICE_KEYWORD_OF_25CH"}));
}

TEST_F(ServiceAccessTest, GrantingTwiceKeepsOneRowAndRefusalsStoreNothing) {
    CAddUserAccessModel entry(&m_Connection, m_Prompt);
    entry.Load();
    entry.m_strService = "NEWS";
    // No number is ticked, so Done refuses with the mobile message before it looks at the service.
    EXPECT_FALSE(entry.Done());
    EXPECT_EQ(m_Prompt.m_Told.back(), ": Please Select One Mobile Value From The List.");
    entry.m_Checked[0] = true;
    entry.m_strService = "NEW";  // typed, not an entry
    EXPECT_FALSE(entry.Done());
    EXPECT_EQ(m_Prompt.m_Told.back(), ": Please Select One Service Value From The List.");
    entry.m_strService = "NEWS";
    EXPECT_TRUE(entry.Done());
    // Granting the same pair again still succeeds and leaves one row. m_Granted holds "9001" once,
    // so it does not build up across calls.
    EXPECT_TRUE(entry.Done());
    EXPECT_EQ(entry.m_Granted, std::vector<std::string>{"9001"});
    EXPECT_EQ(Rows("SELECT MobileNumber, Service FROM SubscriberServices"),
              std::vector<std::string>{"9001|NEWS"});
}

// The delete and the insert used to run one after the other: a failed insert lost the old grant.
TEST_F(ServiceAccessTest, AFailedInsertKeepsTheOldGrant) {
    Exec("INSERT INTO SubscriberServices (MobileNumber, Service) VALUES ('9001', 'NEWS')");
    // The trigger aborts every insert. Done still returns true but grants nothing, names the
    // number that failed, and the existing NEWS row survives.
    Exec(
        "CREATE TRIGGER RefuseGrants BEFORE INSERT ON SubscriberServices BEGIN SELECT RAISE(ABORT, "
        "'refused'); END");
    CAddUserAccessModel entry(&m_Connection, m_Prompt);
    entry.Load();
    entry.m_Checked[0] = true;
    entry.m_strService = "NEWS";
    EXPECT_TRUE(entry.Done());
    EXPECT_TRUE(entry.m_Granted.empty());
    EXPECT_EQ(m_Prompt.m_Told.back(), ": The service could not be granted to: 9001");
    EXPECT_EQ(Rows("SELECT MobileNumber, Service FROM SubscriberServices"),
              std::vector<std::string>{"9001|NEWS"});
}

TEST_F(ServiceAccessTest, DeleteRemovesExactlyThePairShown) {
    Exec("INSERT INTO SubscriberServices (MobileNumber, Service) VALUES ('9001', 'NEWS'), ('9001', 'JOKES')");
    CServiceAccessListModel model(&m_Connection, m_Prompt);
    // The list layout has no search label and offers no MODIFY.
    EXPECT_EQ(model.Layout().SearchLabel, "");
    EXPECT_FALSE(model.Layout().HasModify);
    model.PopulateList();
    ASSERT_EQ(model.List().Count(), 2);
    // Row 0 is the NEWS grant. Only that pair is deleted, and the JOKES grant of the same number
    // stays.
    model.List().Select(0);
    EXPECT_TRUE(model.Delete());
    EXPECT_EQ(m_Prompt.m_Asked.back(), "Confirm Deletion: Are you sure you want to delete that service?");
    EXPECT_EQ(Rows("SELECT Service FROM SubscriberServices"), std::vector<std::string>{"JOKES"});
}

// The row used to leave the list although its delete had failed, hiding a grant that was still stored.
TEST_F(ServiceAccessTest, AFailedDeleteKeepsTheRowAndSaysSo) {
    // m_Closed makes every statement fail. The row is added straight to the list, with no
    // populate, so the delete is the only database step.
    CServiceAccessListModel model(&m_Closed, m_Prompt);
    model.List().AddItem("9001", "NEWS");
    model.List().Select(0);
    EXPECT_FALSE(model.Delete());
    EXPECT_EQ(m_Prompt.m_Told.back(), ": The service access could not be removed. Please try again.");
    EXPECT_EQ(model.List().Count(), 1);
}

}  // namespace

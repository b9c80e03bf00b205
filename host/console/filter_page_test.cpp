// filter_page_test.cpp: the filter settings in the registry and the blocking lists on SQLite.
#include "host/console/filter_page.h"

#include "common/registry_key.h"
#include "host/console/console_test_support.h"
#include "host/core/login_state.h"
#include "platform/registry_store.h"
#include "testing/support/failing_file_system.h"

namespace {

// The key that Stored reads from: the registry path of the filter settings.
const std::string kFilter = "SOFTWARE\\Dunmarrow\\Vantrell\\System\\Filter";

// The fixture logs in as administrator so that Load makes the page editable. TearDown restores the
// previous login state, so later tests start from the state they expect.
class FilterPageTest : public ConsoleDatabaseTest {
protected:
    void SetUp() override {
        ConsoleDatabaseTest::SetUp();
        m_OldLogin = GetLoginState();
        SetLoginState(kLoginAdministrator);
    }
    void TearDown() override { SetLoginState(m_OldLogin); }
    // 999 marks a value that cannot be read, so "never written" can be told apart from a stored 0.
    DWORD Stored(const char* name) {
        RegistryValue value;
        return RegistryStore::ReadValue(kFilter, name, value) == kRegistrySuccess ? value.number : 999;
    }

    std::int32_t m_OldLogin = 0;
    std::vector<std::string> m_Restarted;
    // The same recorder serves both restart callbacks, so m_Restarted holds the servers and
    // spoolers in their combined call order.
    std::function<void(const std::string&)> m_Record = [this](const std::string& name) {
        m_Restarted.push_back(name);
    };
};

TEST_F(FilterPageTest, WithoutTheKeyThePageShowsItsInitialValuesAndWritesNothing) {
    CFilterPageModel page;
    page.Load();
    // The key was never created, so these are the kNumbers initial values. Apply then stops at the
    // unopened key, even though a switch changed.
    EXPECT_EQ(page.m_Numbers, (std::array<DWORD, 10>{2, 60, 5, 60, 3, 60, 2, 60, 1, 60}));
    page.m_Switches[0] = true;
    EXPECT_FALSE(page.Apply(m_Prompt, m_Record, m_Record));
    EXPECT_TRUE(m_Restarted.empty());
}

TEST_F(FilterPageTest, ApplyWritesOnlyChangesAndThenRestartsAllFour) {
    ASSERT_EQ(RegistryStore::CreateKey(kFilter), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteDword(kFilter, "MailContentRepeatationCount", 4), kRegistrySuccess);
    CFilterPageModel page;
    page.Load();
    EXPECT_EQ(page.m_Numbers[0], 4u);
    EXPECT_EQ(page.m_Numbers[1], 0u);  // an open key with a missing value shows 0
    // Every page value equals what is stored, where a missing value reads as 0, so nothing is
    // written and nothing restarts.
    EXPECT_FALSE(page.Apply(m_Prompt, m_Record, m_Record));
    EXPECT_EQ(Stored("EnableBlocking"), 999u);  // nothing written when nothing changed
    EXPECT_TRUE(m_Restarted.empty());
    page.m_Switches[2] = true;  // blocking
    EXPECT_TRUE(page.Apply(m_Prompt, m_Record, m_Record));
    EXPECT_EQ(Stored("EnableBlocking"), 1u);
    // The two servers restart before the two spoolers.
    EXPECT_EQ(m_Restarted, (std::vector<std::string>{"Vantrell SMTP Server", "Vantrell Mobile Web Server",
                                                     "Vantrell Mail Request Processor",
                                                     "Vantrell SMS Request Processor"}));
}

TEST_F(FilterPageTest, AValueThatDoesNotReachTheDiskIsToldAndStopsTheWritesAfterIt) {
    ASSERT_EQ(RegistryStore::CreateKey(kFilter), kRegistrySuccess);
    CFilterPageModel page;
    page.Load();
    // Apply writes switch 2 before switch 0, so the failing second rename hits content filtering
    // after blocking has reached the disk.
    page.m_Switches[2] = true;  // blocking, written first
    page.m_Switches[0] = true;  // content, written second
    {
        FailingFileSystem disk;
        disk.FailRename(2, true);  // the registry file's update of the second value
        ScopedFileSystem scoped(disk);
        // True because blocking was written before the failure. Content filtering and every value
        // after it are skipped.
        EXPECT_TRUE(page.Apply(m_Prompt, m_Record, m_Record));
    }
    EXPECT_TRUE(page.Failed());
    ASSERT_EQ(m_Prompt.m_Told.size(), 1u);
    EXPECT_NE(m_Prompt.m_Told[0].find("EnableContentFiltering"), std::string::npos) << m_Prompt.m_Told[0];
    EXPECT_EQ(Stored("EnableBlocking"), 1u);
    EXPECT_EQ(Stored("EnableContentFiltering"), 999u);
    EXPECT_EQ(m_Restarted.size(), 4u) << "what was written still takes effect";

    m_Prompt.m_Told.clear();
    // Blocking now equals its stored value and is skipped, so the first write is content filtering
    // and it succeeds. Failed is cleared at the start of Apply.
    EXPECT_TRUE(page.Apply(m_Prompt, m_Record, m_Record));
    EXPECT_FALSE(page.Failed());
    EXPECT_TRUE(m_Prompt.m_Told.empty());
    EXPECT_EQ(Stored("EnableContentFiltering"), 1u);
}

TEST_F(FilterPageTest, AnOperatorWhoIsNoAdministratorCannotChangeTheValues) {
    ASSERT_EQ(RegistryStore::CreateKey(kFilter), kRegistrySuccess);
    // A plain user login makes Load mark the page read-only. Apply then returns before opening the
    // registry.
    SetLoginState(kLoginUser);
    CFilterPageModel page;
    page.Load();
    EXPECT_FALSE(page.Editable());
    page.m_Switches[2] = true;
    EXPECT_FALSE(page.Apply(m_Prompt, m_Record, m_Record));
    EXPECT_EQ(Stored("EnableBlocking"), 999u);
}

TEST_F(FilterPageTest, BlockingListsAddModifyAndDeleteByCategory) {
    // One row per category, to show that each list and each change stays within its own category.
    Exec("INSERT INTO Blocked (Content, Category) VALUES ('10.0.0.9', 1), ('spam text', 0)");
    CBlockingEntryModel add(&m_Connection, m_Prompt, CBlockingEntryModel::kAdd, kBlockedAddresses);
    add.m_strContent = "a@example.org";
    EXPECT_TRUE(add.Done());
    EXPECT_EQ(m_Prompt.m_Told.back(), "Blocking Content Addition: Blocking Content Added");
    CBlockingEntryModel modify(&m_Connection, m_Prompt, CBlockingEntryModel::kModify, kBlockedAddresses,
                               "10.0.0.9");
    modify.m_strContent = "10.0.0.10";
    EXPECT_TRUE(modify.Done());
    EXPECT_EQ(m_Prompt.m_Told.back(), "Blocking Content Modification: Blocking Content Modified");
    CBlockingListModel list(&m_Connection, m_Prompt, kBlockedAddresses);
    list.PopulateList();
    ASSERT_EQ(list.List().Count(), 2);
    EXPECT_EQ(list.List().Row(0).Key, "10.0.0.10");
    list.List().Select(0);
    EXPECT_TRUE(list.Delete());
    EXPECT_TRUE(m_Prompt.m_Asked.empty());  // deleted without a question
    // Only the selected row went. The added address and the category 0 row are untouched.
    EXPECT_EQ(Rows("SELECT Content, Category FROM Blocked ORDER BY Content"),
              (std::vector<std::string>{"a@example.org|1", "spam text|0"}));
}

// Modify deleted the old row before inserting the new one: a failed insert lost the row.
TEST_F(FilterPageTest, AFailedModifyKeepsTheOldRowAndTheDialogOpen) {
    Exec("INSERT INTO Blocked (Content, Category) VALUES ('10.0.0.9', 1)");
    // The trigger aborts every insert, so the insert inside the modify's transaction fails after
    // its delete.
    Exec("CREATE TRIGGER RefuseBlocked BEFORE INSERT ON Blocked BEGIN SELECT RAISE(ABORT, 'refused'); END");
    CBlockingEntryModel modify(&m_Connection, m_Prompt, CBlockingEntryModel::kModify, kBlockedAddresses,
                               "10.0.0.9");
    modify.m_strContent = "10.0.0.10";
    EXPECT_FALSE(modify.Done());
    EXPECT_EQ(m_Prompt.m_Told.back(),
              "Blocking Content Modification: Error in modifying content. Please try again.");
    // The rollback restored the deleted row, and Done returned false so the dialog stays open.
    EXPECT_EQ(Rows("SELECT Content FROM Blocked"), std::vector<std::string>{"10.0.0.9"});
    CBlockingEntryModel too_long(&m_Connection, m_Prompt, CBlockingEntryModel::kAdd, kBlockedContent);
    // One byte over the 255 limit, refused before any statement runs.
    too_long.m_strContent = std::string(256, 'x');
    EXPECT_FALSE(too_long.Done());
}

TEST_F(FilterPageTest, UnreadableListsAndFailedDeletesAreReported) {
    // A connection that was never opened, so every statement fails to allocate.
    CBlockingListModel list(&m_Closed, m_Prompt, kBlockedContent);
    list.PopulateList();
    EXPECT_EQ(m_Prompt.m_Told.back(),
              "Blocking Content: Error in accesing list from database. Please try again.");
    // An item is added by hand because the failed read left the list empty.
    list.List().AddItem("x");
    list.List().Select(0);
    EXPECT_FALSE(list.Delete());
    EXPECT_EQ(m_Prompt.m_Told.back(),
              "Blocking Content Deletion: Error in deleting content from list. Please try again.");
    // The failed delete leaves the row in the list.
    EXPECT_EQ(list.List().Count(), 1);
}

}  // namespace

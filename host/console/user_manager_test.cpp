// user_manager_test.cpp: multicast and console accounts on SQLite.
#include "host/console/user_manager.h"

#include "host/console/console_test_support.h"
#include "host/core/password_scrambler.h"

namespace {

class UserManagerTest : public ConsoleDatabaseTest {
protected:
    // Fills a create-mode entry with fixed limits: 10 destinations, 50 messages and unlimited.
    // Only the name and the password vary between calls, and the helper returns what Done
    // reported.
    UserDoneResult CreateMulticast(const std::string& name, const std::string& password) {
        CUserEntryModel entry(&m_Connection, m_Prompt, kMulticastUsers, CUserEntryModel::kCreate);
        entry.m_strName = name;
        entry.m_strPassword = password;
        entry.m_nMailLimit = 10;
        entry.m_nMaxMessages = 50;
        entry.m_bUnlimited = true;
        return entry.Done();
    }
};

TEST_F(UserManagerTest, AccountNumbersFollowTheLargestAndPasswordsAreScrambled) {
    // " ann " is stored as "ann". The first account of an empty table gets number 1 and the next
    // one gets 2.
    EXPECT_EQ(CreateMulticast(" ann ", "secret"), UserDoneResult::kClose);
    EXPECT_EQ(CreateMulticast("bob", "pw2"), UserDoneResult::kClose);
    EXPECT_EQ(m_Prompt.m_Told.back(), "User Creation: User Account Created");
    EXPECT_EQ(Rows("SELECT UserId, UserName, MailLimit, SMSCount, UnlimitedSMSCount FROM MulticastUsers "
                   "ORDER BY UserId"),
              (std::vector<std::string>{"1|ann|10|50|1", "2|bob|10|50|1"}));
    // The stored password differs from the clear text. Unscrambling it with the user's name gives
    // "secret" back.
    const auto stored = Rows("SELECT Password FROM MulticastUsers WHERE UserName = 'ann'");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NE(stored[0], "secret");
    EXPECT_EQ(DecryptPassword("ann", stored[0]), "secret");
    // After account 2 is deleted the largest number is 1, so "carl" gets 2 again. Numbers follow
    // the current maximum, not a counter.
    Exec("DELETE FROM MulticastUsers WHERE UserId = 2");
    EXPECT_EQ(CreateMulticast("carl", "pw3"), UserDoneResult::kClose);
    EXPECT_EQ(Rows("SELECT UserId FROM MulticastUsers WHERE UserName = 'carl'"),
              std::vector<std::string>{"2"});
}

// A name or password made only of blanks counts as empty. Each refusal returns kStay with its own
// message, and no row is written.
TEST_F(UserManagerTest, RefusalsLeaveTheTablesAlone) {
    const struct {
        const char* name;
        const char* user;
        const char* password;
        const char* message;
    } cases[] = {
        {"blank name", "   ", "pw", "Vantrell Message: Please Enter UserName"},
        {"blank password", "ann", "  ", "Vantrell Message: Please Enter Password"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CreateMulticast(c.user, c.password), UserDoneResult::kStay) << c.name;
        EXPECT_EQ(m_Prompt.m_Told.back(), c.message) << c.name;
    }
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM MulticastUsers"), std::vector<std::string>{"0"});
}

// An existing IsAdmin 1 row named "chief" blocks a console user of the same name. The refusal
// clears the model's name and password, which is why the dialog refreshes its fields on kStayName.
// The table still holds its single row.
TEST_F(UserManagerTest, AConsoleUserNamedLikeTheAdministratorIsRefused) {
    Exec("INSERT INTO Administrators (UserId, Passwd, IsAdmin) VALUES ('chief', 'x', 1)");
    CUserEntryModel entry(&m_Connection, m_Prompt, kConsoleUsers, CUserEntryModel::kCreate);
    entry.m_strName = "chief";
    entry.m_strPassword = "pw";
    EXPECT_EQ(entry.Done(), UserDoneResult::kStayName);
    EXPECT_EQ(m_Prompt.m_Told.back(), "User Creation: User Already Exists");
    EXPECT_TRUE(entry.m_strName.empty());
    EXPECT_TRUE(entry.m_strPassword.empty());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Administrators"), std::vector<std::string>{"1"});
}

// Load gives back the clear password "old". Done rescrambles the new one with the same name and
// leaves IsAdmin at 0.
TEST_F(UserManagerTest, ModifyingAConsoleUserChangesOnlyThePassword) {
    Exec("INSERT INTO Administrators (UserId, Passwd, IsAdmin) VALUES (?, ?, 0)",
         {DbValue("clerk"), DbValue(EncryptPassword("clerk", "old"))});
    CUserEntryModel entry(&m_Connection, m_Prompt, kConsoleUsers, CUserEntryModel::kModify, "clerk");
    entry.Load();
    EXPECT_EQ(entry.m_strPassword, "old");
    entry.m_strPassword = "new";
    EXPECT_EQ(entry.Done(), UserDoneResult::kClose);
    EXPECT_EQ(m_Prompt.m_Told.back(), "User Modification: User Properties Modified");
    const auto rows = Rows("SELECT Passwd, IsAdmin FROM Administrators");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], EncryptPassword("clerk", "new") + "|0");
}

// Only the IsAdmin 0 row is listed, so row 0 is "clerk". Deleting it asks for confirmation and
// leaves the administrator row.
TEST_F(UserManagerTest, ManagerListsOnlyFurtherConsoleUsersAndDeletesByName) {
    Exec("INSERT INTO Administrators (UserId, Passwd, IsAdmin) VALUES ('chief', 'x', 1), ('clerk', 'y', 0)");
    CUserManagerModel model(&m_Connection, m_Prompt, kConsoleUsers);
    EXPECT_EQ(model.Layout().Title, "Manage Administrator Users for Vantrell");
    model.PopulateList();
    ASSERT_EQ(model.List().Count(), 1);
    model.List().Select(0);
    EXPECT_TRUE(model.Delete());
    EXPECT_EQ(m_Prompt.m_Asked.back(), "Confirm Deletion: Are you sure you want to delete this user?");
    EXPECT_EQ(Rows("SELECT UserId FROM Administrators"), std::vector<std::string>{"chief"});
}

// A failed account-number read used to give 1 and go on to insert; now the account is not created.
TEST_F(UserManagerTest, ADatabaseFailureIsReportedAndTheDialogStaysOpen) {
    // On m_Closed, NextValue reports -1. Create then refuses with the user-name message instead of
    // inserting, and modify refuses with the password message. Both keep the dialog open.
    CUserEntryModel entry(&m_Closed, m_Prompt, kMulticastUsers, CUserEntryModel::kCreate);
    EXPECT_EQ(entry.NextValue(), -1);
    entry.m_strName = "ann";
    entry.m_strPassword = "pw";
    EXPECT_EQ(entry.Done(), UserDoneResult::kStayName);
    EXPECT_EQ(m_Prompt.m_Told.back(), "User Creation: Invalid UserName");
    CUserEntryModel modify(&m_Closed, m_Prompt, kMulticastUsers, CUserEntryModel::kModify, "ann");
    modify.m_strPassword = "pw";
    EXPECT_EQ(modify.Done(), UserDoneResult::kStayPassword);
    EXPECT_EQ(m_Prompt.m_Told.back(), "User Creation: Invalid Password. Please Enter again carefully.");
}

}  // namespace

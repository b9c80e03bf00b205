// user_manager.cpp: multicast and console user accounts.
#include "host/console/user_manager.h"

#include <mutex>

#include "common/db/db_statement.h"
#include "common/debug_log.h"
#include "host/console/subscriber_manager.h"
#include "host/core/host_log.h"
#include "host/core/password_scrambler.h"

namespace {

// Any user type other than kConsoleUsers gets the multicast title. The list has one sorted column
// of names.
ManagerLayout UserLayout(int user_type) {
    ManagerLayout layout;
    layout.Title =
        user_type == kConsoleUsers ? "Manage Administrator Users for Vantrell" : "Manage Multicast Users";
    layout.Columns = {{"User Name", 250}};
    layout.SearchLabel = "Enter UserName to Select";
    layout.DeleteQuestion = "Are you sure you want to delete this user?";
    layout.Sorted = true;
    layout.AddItemTrace = "enter in AddItem() for %s username";
    layout.AddTip = "Create New User";
    layout.ModifyTip = "Edit Selected User";
    layout.DeleteTip = "Delete User";
    layout.CloseTip = "Close";
    return layout;
}

constexpr const char* kUserCreation = "User Creation";

}  // namespace

// The database may be null; each method below checks it before building a statement.
CUserManagerModel::CUserManagerModel(DbConnection* database, IConsolePrompt& prompt, int user_type)
    : CManagerDialogModel(UserLayout(user_type), prompt), m_pDatabase(database), m_nUserType(user_type) {
    if (user_type == kConsoleUsers) {
        HostDebugLog().Write("\n User manager opened for console users");
    }
}

// The rows are read first and added afterwards. A null database or a failed query gives one
// message and adds nothing to the list.
void CUserManagerModel::PopulateList() {
    HostDebugLog().Write("=======================enter in PopulateList()");
    std::vector<DbRow> rows;
    bool ok = false;
    if (m_pDatabase != nullptr) {
        DbStatement statement(*m_pDatabase);
        // Console users are read from Administrators, and only rows with IsAdmin = 0 are listed.
        // The text column is bound with a size of 99.
        const char* sql = m_nUserType == kMulticastUsers
                              ? "SELECT UserName FROM MulticastUsers"
                              : "SELECT UserId FROM Administrators WHERE IsAdmin = 0";
        ok = statement.IsAllocated() && statement.Query(sql, {}, {{DbType::kText, 99}}, rows);
    }
    if (!ok) {
        Prompt().Tell("", kSqlLoadFailure);
        return;
    }
    for (const DbRow& row : rows) {
        HostDebugLog().Write("before call of additem");
        List().AddItem(row[0].Text());
        HostDebugLog().Write("after call of additem");
    }
    HostDebugLog().Write("end of try block in populatelist");
}

// The row's Key is used as the name to delete. This method returns false on a null database or a
// failed statement and does not touch the list itself.
bool CUserManagerModel::DeleteRecord(int row) {
    if (m_pDatabase == nullptr) {
        return false;
    }
    DbStatement statement(*m_pDatabase);
    const char* sql = m_nUserType == kMulticastUsers ? "DELETE FROM MulticastUsers WHERE UserName = ?"
                                                     : "DELETE FROM Administrators WHERE UserId = ?";
    return statement.IsAllocated() && statement.Execute(sql, {DbValue(List().Row(row).Key)});
}

// In modify mode, name is the existing account's key, which Load uses to find the row.
CUserEntryModel::CUserEntryModel(DbConnection* database, IConsolePrompt& prompt, int user_type, int mode,
                                 std::string name)
    : m_strName(std::move(name)),
      m_pDatabase(database),
      m_Prompt(prompt),
      m_nUserType(user_type),
      m_nMode(mode) {}

std::string CUserEntryModel::Title() const {
    return m_nUserType == kConsoleUsers ? "Create/Modify Vantrell Administrator Users"
                                        : "Multicast User Create/Modify";
}

// Only modify mode reads anything, so create mode keeps the members' initial values. If no row is
// found, every field is left as it was.
void CUserEntryModel::Load() {
    HostDebugLog().Write("\n Initializing Dialog");
    if (m_nMode != kModify || m_pDatabase == nullptr) {
        return;
    }
    DbStatement statement(*m_pDatabase);
    std::vector<DbRow> rows;
    if (m_nUserType == kMulticastUsers) {
        HostDebugLog().Write("\n Modifying Data");
        HostDebugLog().Write("\n Allocating SQL Statement");
        if (statement.IsAllocated() &&
            statement.Query(
                "SELECT Password, MailLimit, SMSCount, UnlimitedSMSCount FROM MulticastUsers WHERE "
                "UserName = ?",
                {DbValue(m_strName)},
                {{DbType::kText, 128}, {DbType::kInteger, 0}, {DbType::kInteger, 0}, {DbType::kInteger, 0}},
                rows, 1) &&
            !rows.empty()) {
            // The name is passed both to DecryptPassword here and to EncryptPassword in Modify and
            // Create, so a password is read back under the same name that stored it.
            m_strPassword = TrimBlanks(DecryptPassword(m_strName, rows[0][0].Text()));
            m_nMailLimit = rows[0][1].Int();
            m_nMaxMessages = rows[0][2].Int();
            m_bUnlimited = rows[0][3].Int() != 0;
        }
        HostDebugLog().Write("\n Freeing SQL Statement");
        return;
    }
    HostDebugLog().Write("\n Modifying User");
    // Administrator accounts store only a password; the limits apply to multicast users alone.
    const char* sql = "SELECT Passwd FROM Administrators WHERE UserId = ?";
    HostDebugLog().Write(std::string("\n Executing query = ") + sql);
    if (statement.IsAllocated() &&
        statement.Query(sql, {DbValue(m_strName)}, {{DbType::kText, 128}}, rows, 1)) {
        HostDebugLog().Write("\n Result returned");
        if (!rows.empty()) {
            m_strPassword = TrimBlanks(DecryptPassword(m_strName, rows[0][0].Text()));
        }
    }
}

// Both fields are trimmed back into the members, so Modify and Create use the trimmed text. The
// name is checked first, so if both are empty only the name message appears.
bool CUserEntryModel::ValidateData() {
    m_strName = TrimBlanks(m_strName);
    m_strPassword = TrimBlanks(m_strPassword);
    if (m_strName.empty()) {
        m_Prompt.Tell(kVantrellMessageTitle, "Please Enter UserName");
        return false;
    }
    if (m_strPassword.empty()) {
        m_Prompt.Tell(kVantrellMessageTitle, "Please Enter Password");
        return false;
    }
    return true;
}

// A validation failure returns kStay without touching the database; otherwise the mode chooses
// between Modify and Create.
UserDoneResult CUserEntryModel::Done() {
    HostDebugLog().Write("\n Updating Data in User Dialog");
    if (!ValidateData()) {
        return UserDoneResult::kStay;
    }
    const UserDoneResult result = m_nMode == kModify ? Modify() : Create();
    if (result == UserDoneResult::kClose) {
        HostDebugLog().Write("\n Completed Modifying Data");
    }
    return result;
}

UserDoneResult CUserEntryModel::Modify() {
    HostDebugLog().Write("\n Modifying Data");
    HostDebugLog().Write("\n Encrypting password");
    const std::string scrambled = EncryptPassword(m_strName, m_strPassword);
    bool ok = false;
    if (m_pDatabase != nullptr) {
        DbStatement statement(*m_pDatabase);
        if (m_nUserType == kMulticastUsers) {
            const char* sql =
                "UPDATE MulticastUsers SET Password = ?, MailLimit = ?, SMSCount = ?, UnlimitedSMSCount = ? "
                "WHERE "
                "UserName = ?";
            HostDebugLog().Write(std::string("\n Executing Query = ") + sql);
            ok = statement.IsAllocated() &&
                 statement.Execute(sql, {DbValue(scrambled), DbValue(m_nMailLimit), DbValue(m_nMaxMessages),
                                         DbValue(m_bUnlimited ? 1 : 0), DbValue(m_strName)});
        } else {
            const char* sql = "UPDATE Administrators SET Passwd = ? WHERE UserId = ?";
            HostDebugLog().Write(std::string("\n Executing Query = ") + sql);
            ok = statement.IsAllocated() && statement.Execute(sql, {DbValue(scrambled), DbValue(m_strName)});
        }
    }
    // Any failure, including a null database, is reported as an invalid password and returns
    // kStayPassword.
    if (!ok) {
        HostDebugLog().Write("\n Invalid Password");
        m_Prompt.Tell(kUserCreation, "Invalid Password. Please Enter again carefully.");
        return UserDoneResult::kStayPassword;
    }
    HostDebugLog().Write("\n User Properties Modified successfully");
    m_Prompt.Tell("User Modification", "User Properties Modified");
    return UserDoneResult::kClose;
}

// Returns -1 on a null database, a failed query or no row. The statement lives in its own scope so
// it is destroyed before the "Freeing" line is logged.
int CUserEntryModel::NextValue() {
    HostDebugLog().Write("\n In Next Value \n Table Name = MulticastUsers\n Field Name = UserId");
    if (m_pDatabase == nullptr) {
        return -1;
    }
    std::vector<DbRow> rows;
    bool ran = false;
    {
        DbStatement statement(*m_pDatabase);
        const char* sql = "SELECT MAX(UserId) FROM MulticastUsers";
        ran = statement.IsAllocated() && statement.Query(sql, {}, {{DbType::kInteger, 0}}, rows);
        HostDebugLog().Write(std::string("\n Executing query = ") + sql);
    }
    HostDebugLog().Write("\n Freeing SQL statement");
    if (!ran || rows.empty()) {
        return -1;
    }
    // An empty table gives a NULL maximum, which yields 1. A maximum of 7 yields 8, and a largest
    // value of 0 or less also yields 1.
    const std::int32_t largest = rows[0][0].IsNull() ? 0 : rows[0][0].Int();
    const int result = largest > 0 ? largest + 1 : 1;
    HostDebugLog().Write("\n Returning = " + std::to_string(result));
    return result;
}

UserDoneResult CUserEntryModel::Create() {
    // Every failure below is reported as an invalid user name and returns kStayName.
    auto failed = [this] {
        HostDebugLog().Write("\n Invalid User Name");
        m_Prompt.Tell(kUserCreation, "Invalid UserName");
        return UserDoneResult::kStayName;
    };
    if (m_pDatabase == nullptr) {
        return failed();
    }
    // The duplicate check, the account number and the insert run as one step on the shared connection.
    std::lock_guard lock(m_pDatabase->StatementMutex());
    int id = 0;
    // Only multicast users get a numeric id; an administrator's UserId column holds the name
    // itself.
    if (m_nUserType == kMulticastUsers) {
        id = NextValue();
        if (id < 0) {
            return failed();
        }
    }
    HostDebugLog().Write("\n Adding User");
    HostDebugLog().Write("\n Encrypting Password");
    const std::string scrambled = EncryptPassword(m_strName, m_strPassword);
    DbStatement statement(*m_pDatabase);
    std::vector<DbRow> rows;
    const char* count_sql = m_nUserType == kMulticastUsers
                                ? "SELECT COUNT(*) FROM MulticastUsers WHERE UserName = ?"
                                : "SELECT COUNT(*) FROM Administrators WHERE UserId = ?";
    if (!statement.IsAllocated() ||
        !statement.Query(count_sql, {DbValue(m_strName)}, {{DbType::kInteger, 0}}, rows) || rows.empty()) {
        return failed();
    }
    // On a duplicate, both fields are cleared, so the dialog reopens empty and stays on the name.
    if (rows[0][0].Int() > 0) {
        m_Prompt.Tell(kUserCreation, "User Already Exists");
        m_strName.clear();
        m_strPassword.clear();
        return UserDoneResult::kStayName;
    }
    bool ok = false;
    if (m_nUserType == kMulticastUsers) {
        const char* sql =
            "INSERT INTO MulticastUsers (UserId, UserName, Password, MailLimit, SMSCount, UnlimitedSMSCount) "
            "VALUES (?, ?, ?, ?, ?, ?)";
        HostDebugLog().Write(std::string("\n Executing query = ") + sql);
        // The insert runs on the same statement as the count query, which was already checked as
        // allocated.
        ok = statement.Execute(sql,
                               {DbValue(id), DbValue(m_strName), DbValue(scrambled), DbValue(m_nMailLimit),
                                DbValue(m_nMaxMessages), DbValue(m_bUnlimited ? 1 : 0)});
    } else {
        // IsAdmin is fixed at 0, which matches the filter in PopulateList, so a new console
        // account appears in that list.
        const char* sql = "INSERT INTO Administrators (UserId, Passwd, IsAdmin) VALUES (?, ?, 0)";
        HostDebugLog().Write(std::string("\n Executing query = ") + sql);
        ok = statement.Execute(sql, {DbValue(m_strName), DbValue(scrambled)});
    }
    if (!ok) {
        return failed();
    }
    HostDebugLog().Write("\n User Account Created");
    m_Prompt.Tell(kUserCreation, "User Account Created");
    return UserDoneResult::kClose;
}

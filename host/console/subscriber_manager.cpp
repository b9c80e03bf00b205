// subscriber_manager.cpp: SubscriberMaster as the console keeps it.
#include "host/console/subscriber_manager.h"

#include <algorithm>

#include "common/db/db_statement.h"
#include "common/debug_log.h"
#include "host/core/host_log.h"

namespace {

// Sorted keeps the listed numbers in order, so the manager shows 447700 before 919800.
ManagerLayout MobileLayout() {
    ManagerLayout layout;
    layout.Title = "Manage User Mobile Numbers";
    layout.Columns = {{"Mobile Number", 250}};
    layout.SearchLabel = "Enter UserName to Select";
    layout.DeleteQuestion = "Are you sure you want to delete this mobile number?";
    layout.Sorted = true;
    layout.AddItemTrace = "enter in AddItem() for %s mobile number";
    layout.AddTip = "Add New Mobile Number";
    layout.ModifyTip = "Edit Selected Mobile Number";
    layout.DeleteTip = "Delete Mobile Number";
    layout.CloseTip = "Close";
    return layout;
}

}  // namespace

// Only spaces are removed: " 919812 " gives "919812", and a text of blanks gives an empty string.
std::string TrimBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return std::string();
    }
    // The length runs from the first to the last non-blank character inclusive.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

CMobileUserManagerModel::CMobileUserManagerModel(DbConnection* database, IConsolePrompt& prompt)
    : CManagerDialogModel(MobileLayout(), prompt), m_pDatabase(database) {}

// A null connection, an unallocated statement and a failed query all end in the same message with
// an empty title, and nothing is listed.
void CMobileUserManagerModel::PopulateList() {
    HostDebugLog().Write("=======================enter in PopulateList()");
    std::vector<DbRow> rows;
    bool ok = false;
    if (m_pDatabase != nullptr) {
        DbStatement statement(*m_pDatabase);
        ok = statement.IsAllocated() &&
             statement.Query("SELECT MobileNumber FROM SubscriberMaster", {}, {{DbType::kText, 999}}, rows);
    }
    if (!ok) {
        Prompt().Tell("", kSqlLoadFailure);
        return;
    }
    for (const DbRow& row : rows) {
        HostDebugLog().Write("before call of additem");
        // Column 0 is the only one selected, MobileNumber.
        List().AddItem(row[0].Text());
        HostDebugLog().Write("after call of additem");
    }
    HostDebugLog().Write("end of try block in populatelist");
}

// The statement matches by number, so it deletes every row sharing the selected row's number; with
// no connection it returns false and the row stays listed.
bool CMobileUserManagerModel::DeleteRecord(int row) {
    if (m_pDatabase == nullptr) {
        return false;
    }
    DbStatement statement(*m_pDatabase);
    return statement.IsAllocated() && statement.Execute("DELETE FROM SubscriberMaster WHERE MobileNumber = ?",
                                                        {DbValue(List().Row(row).Key)});
}

CSubscriberEntryModel::CSubscriberEntryModel(DbConnection* database, IConsolePrompt& prompt, int mode,
                                             std::string number)
    : m_strNumber(std::move(number)), m_pDatabase(database), m_Prompt(prompt), m_nMode(mode) {}

// Only mode 2 reads the flag; a missing row, a failed read and a cleared flag all leave m_bEnabled
// false.
void CSubscriberEntryModel::Load() {
    if (m_nMode != kModify) {
        return;
    }
    HostDebugLog().Write("\n Modifying Data in CSubscriberDbDlg::OnInitDialog()");
    HostDebugLog().Write("\n Allocating SQL Statement");
    m_bEnabled = LookupSubscriber(m_strNumber) == 1;
    HostDebugLog().Write("\n Freeing SQL Statement");
}

// Add treats any non-zero result as a duplicate, and Edit treats 0 as a missing number.
int CSubscriberEntryModel::LookupSubscriber(const std::string& number) {
    if (m_pDatabase == nullptr) {
        return 0;
    }
    DbStatement statement(*m_pDatabase);
    std::vector<DbRow> rows;
    if (!statement.IsAllocated() ||
        !statement.Query("SELECT SMSEnabled FROM SubscriberMaster WHERE MobileNumber = ?", {DbValue(number)},
                         {{DbType::kInteger, 0}}, rows, 1) ||
        rows.empty()) {
        return 0;
    }
    return rows[0][0].Int() != 0 ? 1 : -1;
}

bool CSubscriberEntryModel::IsMobileNumber(const std::string& number) {
    // first is 1 when a "+" leads, so the digit check starts after it.
    const std::size_t first = !number.empty() && number[0] == '+' ? 1 : 0;
    // size() > first demands at least one digit: "" and "+" fail, "+919" passes, and "9+1" fails.
    return number.size() > first && std::all_of(number.begin() + static_cast<std::ptrdiff_t>(first),
                                                number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool CSubscriberEntryModel::ValidateData() {
    // Trimmed in place, so both the stored row and the redisplayed field carry the number without
    // blanks.
    m_strNumber = TrimBlanks(m_strNumber);
    if (m_strNumber.empty()) {
        m_Prompt.Tell(kVantrellMessageTitle, "Please Enter Mobile No");
        return false;
    }
    // A number with blanks or letters would be stored and never match a message's number.
    if (!IsMobileNumber(m_strNumber) || m_strNumber.size() > kMaxNumberChars) {
        m_Prompt.Tell(kVantrellMessageTitle, "A mobile number holds only digits, at most " +
                                                 std::to_string(kMaxNumberChars) +
                                                 " characters with one \"+\" in front if any.");
        return false;
    }
    return true;
}

bool CSubscriberEntryModel::Add() {
    HostDebugLog().Write("\n Adding Number");
    // Cleared first, so a failed insert leaves an empty status rather than the previous one.
    m_strStatus.clear();
    HostDebugLog().Write("\n Validating Data");
    if (!ValidateData()) {
        return false;
    }
    HostDebugLog().Write("\n Checking Subsriber");
    // A failed read also returns 0, so the insert is still attempted.
    if (LookupSubscriber(m_strNumber) != 0) {
        m_strStatus = "Mobile Number Already Exists";
        HostDebugLog().Write("\n Query Result = Mobile Number Already Exists");
        return false;
    }
    if (m_pDatabase == nullptr) {
        return false;
    }
    DbStatement statement(*m_pDatabase);
    const char* sql = "INSERT INTO SubscriberMaster (MobileNumber, SMSEnabled) VALUES (?, ?)";
    HostDebugLog().Write(std::string("\n Executing Query = ") + sql);
    if (!statement.IsAllocated() ||
        !statement.Execute(sql, {DbValue(m_strNumber), DbValue(m_bEnabled ? 1 : 0)})) {
        return false;
    }
    m_strStatus = "Mobile Number Added";
    // Recorded only after a successful insert, so the manager lists exactly the stored numbers.
    m_Added.push_back(m_strNumber);
    return true;
}

bool CSubscriberEntryModel::Edit() {
    HostDebugLog().Write("\n Editing Number");
    HostDebugLog().Write("\n Validating Data");
    // Validation runs before the status is cleared, so a refused number keeps the previous status
    // line.
    if (!ValidateData()) {
        HostDebugLog().Write("\n Found Invalid Data");
        return false;
    }
    m_strStatus.clear();
    HostDebugLog().Write("\n Checking Subscriber");
    if (LookupSubscriber(m_strNumber) == 0) {
        m_strStatus = "Mobile Number Does Not Exists";
        HostDebugLog().Write("\n Query Result = Mobile Number Does Not Exists");
        return false;
    }
    // Reached only after LookupSubscriber found a row, which requires a non-null connection.
    DbStatement statement(*m_pDatabase);
    if (!statement.IsAllocated() ||
        !statement.Execute("UPDATE SubscriberMaster SET SMSEnabled = ? WHERE MobileNumber = ?",
                           {DbValue(m_bEnabled ? 1 : 0), DbValue(m_strNumber)})) {
        return false;
    }
    m_strStatus = "Mobile Number Updated";
    HostDebugLog().Write("\n Query Result = Mobile Number Updated");
    return true;
}

// service_access_manager.cpp: granting services to subscribers.
#include "host/console/service_access_manager.h"

#include <algorithm>

#include "common/db/db_statement.h"
#include "common/debug_log.h"
#include "host/console/console_transaction.h"
#include "host/core/host_log.h"

namespace {

// Two columns (mobile, service) with no Modify button; each row is identified by both values.
ManagerLayout AccessLayout() {
    ManagerLayout layout;
    layout.Title = "User Wise Service Access List";
    layout.Columns = {{"Mobile", 100}, {"Service", 100}};
    layout.DeleteQuestion = "Are you sure you want to delete that service?";
    layout.TrimKey = true;
    layout.HasModify = false;
    layout.AddTip = "Add New User Access";
    layout.DeleteTip = "Remove User Access";
    layout.CloseTip = "Close";
    layout.FocusSearchAfterAdd = false;
    return layout;
}

}  // namespace

CServiceAccessListModel::CServiceAccessListModel(DbConnection* database, IConsolePrompt& prompt)
    : CManagerDialogModel(AccessLayout(), prompt), m_pDatabase(database) {}

// A null database is treated like a failed query: the message is shown and no rows are added.
void CServiceAccessListModel::PopulateList() {
    std::vector<DbRow> rows;
    bool ok = false;
    if (m_pDatabase != nullptr) {
        DbStatement statement(*m_pDatabase);
        ok =
            statement.IsAllocated() && statement.Query("SELECT MobileNumber, Service FROM SubscriberServices",
                                                       {}, {{DbType::kText, 0}, {DbType::kText, 0}}, rows);
    }
    if (!ok) {
        Prompt().Tell("", kSqlLoadFailure);
        return;
    }
    for (const DbRow& row : rows) {
        // The mobile number is the row's key and the service is its second column; DeleteRecord
        // uses both.
        List().AddItem(row[0].Text(), row[1].Text());
    }
}

bool CServiceAccessListModel::DeleteRecord(int row) {
    // A grant that could not be removed stays listed, so the list never hides a stored grant.
    bool ok = false;
    if (m_pDatabase != nullptr) {
        DbStatement statement(*m_pDatabase);
        ok = statement.IsAllocated() &&
             statement.Execute("DELETE FROM SubscriberServices WHERE MobileNumber = ? AND Service = ?",
                               {DbValue(List().Row(row).Key), DbValue(List().Row(row).Second)});
    }
    if (!ok) {
        Prompt().Tell("", "The service access could not be removed. Please try again.");
    }
    return ok;
}

CAddUserAccessModel::CAddUserAccessModel(DbConnection* database, IConsolePrompt& prompt)
    : m_pDatabase(database), m_Prompt(prompt) {}

// Each of the two reads reports its own failure, so two failed queries show two messages, and
// m_Checked is sized from whatever numbers were read.
void CAddUserAccessModel::Load() {
    HostDebugLog().Write("\n Initiallizing Add User Access Dialog");
    m_Numbers.clear();
    m_Services.clear();
    auto read = [this](const char* sql, std::vector<std::string>& into, bool numbers) {
        std::vector<DbRow> rows;
        bool ok = false;
        if (m_pDatabase != nullptr) {
            DbStatement statement(*m_pDatabase);
            HostDebugLog().Write(std::string("\n Executing Query = ") + sql);
            ok = statement.IsAllocated() && statement.Query(sql, {}, {{DbType::kText, 0}}, rows);
        }
        if (!ok) {
            m_Prompt.Tell("", kSqlLoadFailure);
            return;
        }
        if (numbers) {
            HostDebugLog().Write("\n Query Executed successfully");
        }
        for (const DbRow& row : rows) {
            // Trailing blanks are trimmed, so Done compares m_strService against trimmed service
            // names.
            into.push_back(TrimTrailingBlanks(row[0].Text()));
            if (numbers) {
                HostDebugLog().Write("\n Adding Mobile No = " + into.back());
            }
        }
    };
    read("SELECT MobileNumber FROM SubscriberMaster", m_Numbers, true);
    // Sized after the numbers are read, with one unchecked flag per number.
    m_Checked.assign(m_Numbers.size(), false);
    read("SELECT Service FROM ServiceList UNION SELECT CategoryName FROM CategoryMaster", m_Services, false);
    // UNION removes exact duplicates only; names that become equal after trimming (for example
    // "News" and "News  ") are merged here by sort and unique.
    std::sort(m_Services.begin(), m_Services.end());
    m_Services.erase(std::unique(m_Services.begin(), m_Services.end()), m_Services.end());
}

void CAddUserAccessModel::SelectAll(bool checked) {
    m_Checked.assign(m_Numbers.size(), checked);
}

bool CAddUserAccessModel::Done() {
    HostDebugLog().Write("\n Updating Data");
    m_Granted.clear();
    // At least one number must be checked, and the service must exactly match a listed name.
    if (std::find(m_Checked.begin(), m_Checked.end(), true) == m_Checked.end()) {
        HostDebugLog().Write("\n Mobile is blank");
        m_Prompt.Tell("", "Please Select One Mobile Value From The List.");
        return false;
    }
    if (std::find(m_Services.begin(), m_Services.end(), m_strService) == m_Services.end()) {
        HostDebugLog().Write("\n Service is blank");
        m_Prompt.Tell("", "Please Select One Service Value From The List.");
        return false;
    }
    std::string failed;
    for (std::size_t i = 0; i < m_Numbers.size(); ++i) {
        if (!m_Checked[i]) {
            continue;
        }
        // The old grant goes only when the new one is stored: both in one transaction.
        const std::vector<DbValue> pair{DbValue(m_Numbers[i]), DbValue(m_strService)};
        const bool stored =
            m_pDatabase != nullptr && RunInTransaction(*m_pDatabase, [&] {
                DbStatement statement(*m_pDatabase);
                return statement.IsAllocated() &&
                       statement.Execute(
                           "DELETE FROM SubscriberServices WHERE MobileNumber = ? AND Service = ?", pair) &&
                       statement.Execute(
                           "INSERT INTO SubscriberServices (MobileNumber, Service) VALUES (?, ?)", pair);
            });
        if (stored) {
            m_Granted.push_back(m_Numbers[i]);
        } else {
            // Failures are joined with commas, for example "555, 777".
            failed += (failed.empty() ? "" : ", ") + m_Numbers[i];
        }
    }
    HostDebugLog().Write("\n After executing Query");
    if (!failed.empty()) {
        m_Prompt.Tell("", "The service could not be granted to: " + failed);
    }
    // Returns true even when some grants failed; m_Granted holds only the numbers that were
    // stored.
    return true;
}

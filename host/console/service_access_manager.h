// service_access_manager.h: the services granted to subscribers (SubscriberServices): the list's model
// and the model of the dialog that grants one service to any number of subscribers at once.
#pragma once
#include <string>
#include <vector>

#include "host/console/manager_dialog_model.h"

class DbConnection;

// "User Wise Service Access List": no search field, no MODIFY. Borrows connection and prompt.
class CServiceAccessListModel final : public CManagerDialogModel {
public:
    CServiceAccessListModel(DbConnection* database, IConsolePrompt& prompt);
    void PopulateList() override;

private:
    bool DeleteRecord(int row) override;

    DbConnection* m_pDatabase;
};

// "Add User Service Access".
class CAddUserAccessModel {
public:
    CAddUserAccessModel(DbConnection* database, IConsolePrompt& prompt);

    // Reads every subscriber number and the offered services (service keywords and content categories,
    // whole values, sorted, without duplicates).
    void Load();
    void SelectAll(bool checked);
    // "DONE": true when the grants were stored (the dialog closes with OK).
    bool Done();

    std::vector<std::string> m_Numbers;
    std::vector<bool> m_Checked;  // one per number
    std::vector<std::string> m_Services;
    std::string m_strService;            // the chosen service; must be one of m_Services
    std::vector<std::string> m_Granted;  // filled by Done

private:
    DbConnection* m_pDatabase;
    IConsolePrompt& m_Prompt;
};

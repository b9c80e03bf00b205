// service_access_manager_dialog.h: the windows of the service grants: the list and the grant dialog.
#pragma once
#include <QComboBox>
#include <QDialog>
#include <QTreeWidget>

#include <memory>

#include "host/console/console_context.h"
#include "host/console/manager_dialog.h"
#include "host/console/service_access_manager.h"

// Built for one use, modal; borrows its model.
class CAddUserAccessDialog : public QDialog {
public:
    explicit CAddUserAccessDialog(CAddUserAccessModel& model, QWidget* parent = nullptr);

    QComboBox* ServiceChoice() { return m_pService; }
    QTreeWidget* NumberList() { return m_pNumbers; }
    void Done();  // the "DONE" button

private:
    void CheckAll(bool checked);

    CAddUserAccessModel& m_Model;
    QComboBox* m_pService;
    QTreeWidget* m_pNumbers;
};

std::unique_ptr<CManagerDialog> MakeServiceAccessListDialog(CServiceAccessListModel& model,
                                                            const ConsoleContext& context,
                                                            IConsolePrompt& prompt);

// user_manager_dialog.h: the windows of the user accounts: the manager and the account dialog.
#pragma once
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <memory>

#include "host/console/console_context.h"
#include "host/console/manager_dialog.h"
#include "host/console/user_manager.h"

// Built for one use, modal; borrows its model. Console users see only the name and the password.
class CUserDialog : public QDialog {
public:
    explicit CUserDialog(CUserEntryModel& model, QWidget* parent = nullptr);

    QLineEdit* NameField() { return m_pName; }
    QLineEdit* PasswordField() { return m_pPassword; }
    QSpinBox* MailLimitField() { return m_pMailLimit; }
    QCheckBox* UnlimitedBox() { return m_pUnlimited; }
    QSpinBox* MaxMessagesField() { return m_pMaxMessages; }
    void Done();  // the "Done" button

private:
    void TakeFields();
    void ShowFields();
    void ShowMaxMessages();

    CUserEntryModel& m_Model;
    QLineEdit* m_pName;
    QLineEdit* m_pPassword;
    QSpinBox* m_pMailLimit;
    QCheckBox* m_pUnlimited;
    QSpinBox* m_pMaxMessages;
    QLabel* m_pMaxLabel;
};

std::unique_ptr<CManagerDialog> MakeUserManagerDialog(CUserManagerModel& model, const ConsoleContext& context,
                                                      IConsolePrompt& prompt);

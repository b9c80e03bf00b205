// subscriber_manager_dialog.h: the windows of the mobile numbers: the manager over its model, and the
// "Subscriber Database Maintenance" entry dialog.
#pragma once
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include "host/console/console_context.h"
#include "host/console/manager_dialog.h"
#include "host/console/subscriber_manager.h"

// Built for one use, modal; borrows its model.
class CSubscriberDbDialog : public QDialog {
public:
    explicit CSubscriberDbDialog(CSubscriberEntryModel& model, QWidget* parent = nullptr);

    QLineEdit* NumberField() { return m_pNumber; }
    QCheckBox* EnabledBox() { return m_pEnabled; }
    QLabel* StatusLine() { return m_pStatus; }
    QPushButton* AddButton() { return m_pAdd; }
    QPushButton* EditButton() { return m_pEdit; }

private:
    void TakeFields();
    void ShowFields();

    CSubscriberEntryModel& m_Model;
    QLineEdit* m_pNumber;
    QCheckBox* m_pEnabled;
    QLabel* m_pStatus;
    QPushButton* m_pAdd;
    QPushButton* m_pEdit;
};

// The manager window with its ADD and MODIFY steps set; the caller populates and shows it.
std::unique_ptr<CManagerDialog> MakeMobileUserManagerDialog(CMobileUserManagerModel& model,
                                                            const ConsoleContext& context,
                                                            IConsolePrompt& prompt);

// subscriber_manager_dialog.cpp: the mobile numbers' windows.
#include "host/console/subscriber_manager_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "common/debug_log.h"
#include "host/console/console_managers.h"
#include "host/core/host_log.h"

// Mode 2 loads the flag before the first ShowFields, so the check box shows the stored value.
CSubscriberDbDialog::CSubscriberDbDialog(CSubscriberEntryModel& model, QWidget* parent)
    : QDialog(parent), m_Model(model) {
    setWindowTitle(QStringLiteral("Subscriber Database Maintenance"));
    setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_pNumber = new QLineEdit(this);
    // The length and the pattern (an optional "+" then digits) mirror IsMobileNumber, so most bad
    // input never reaches the model; an empty field still passes here and is refused by
    // ValidateData.
    m_pNumber->setMaxLength(static_cast<int>(CSubscriberEntryModel::kMaxNumberChars));
    m_pNumber->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\+?[0-9]*")), m_pNumber));
    m_pNumber->setAccessibleName(QStringLiteral("Mobile Number"));
    m_pEnabled = new QCheckBox(this);
    m_pEnabled->setAccessibleName(QStringLiteral("SMS Enabled"));
    form->addRow(QStringLiteral("Mobile Number : "), m_pNumber);
    form->addRow(QStringLiteral("SMS Enabled : "), m_pEnabled);
    layout->addLayout(form);
    m_pStatus = new QLabel(this);
    // No fixed name: a reader says the outcome the line shows, and what the line is.
    m_pStatus->setAccessibleDescription(QStringLiteral("Status"));
    layout->addWidget(m_pStatus);
    auto* buttons = new QHBoxLayout;
    m_pAdd = new QPushButton(QStringLiteral("&Add"), this);
    m_pEdit = new QPushButton(QStringLiteral("&Edit"), this);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setDefault(true);
    for (QPushButton* button : {m_pAdd, m_pEdit, close}) {
        // Removes the mnemonic marker, so "&Add" is announced as "Add".
        button->setAccessibleName(button->text().remove(QLatin1Char('&')));
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    const bool modify = model.Mode() == CSubscriberEntryModel::kModify;
    m_pAdd->setVisible(!modify);
    m_pEdit->setVisible(modify);
    if (modify) {
        model.Load();
        // Edit updates the row matched by the given number, so the number cannot be changed in
        // this mode.
        m_pNumber->setEnabled(false);
    }
    ShowFields();
    // Each button takes the fields, runs the step and redisplays them, so the trimmed number and
    // the new status appear while the dialog stays open.
    connect(m_pAdd, &QPushButton::clicked, this, [this] {
        TakeFields();
        m_Model.Add();
        ShowFields();
    });
    connect(m_pEdit, &QPushButton::clicked, this, [this] {
        TakeFields();
        m_Model.Edit();
        ShowFields();
    });
    // Close takes the fields but writes nothing to the database.
    connect(close, &QPushButton::clicked, this, [this] {
        TakeFields();
        accept();
    });
}

void CSubscriberDbDialog::TakeFields() {
    m_Model.m_strNumber = StoredText(m_pNumber->text());
    m_Model.m_bEnabled = m_pEnabled->isChecked();
}

void CSubscriberDbDialog::ShowFields() {
    m_pNumber->setText(ConsoleText(m_Model.m_strNumber));
    m_pEnabled->setChecked(m_Model.m_bEnabled);
    m_pStatus->setText(ConsoleText(m_Model.Status()));
}

std::unique_ptr<CManagerDialog> MakeMobileUserManagerDialog(CMobileUserManagerModel& model,
                                                            const ConsoleContext& context,
                                                            IConsolePrompt& prompt) {
    auto dialog = std::make_unique<CManagerDialog>(model, context.Parent);
    CManagerDialog* window = dialog.get();
    // The manager model and the prompt are captured by reference, so they must outlive the dialog;
    // window parents the entry dialog to the manager.
    dialog->m_OnAdd = [&model, &prompt, context, window] {
        CSubscriberEntryModel entry(context.Database, prompt, CSubscriberEntryModel::kAdd);
        CSubscriberDbDialog editor(entry, window);
        editor.exec();
        // Only what was stored, each once, however the dialog was closed.
        for (const std::string& number : entry.Added()) {
            model.List().AddItem(number);
        }
        // True when at least one number was stored.
        return !entry.Added().empty();
    };
    // Edits only the flag of the selected number, so the listed numbers never change and the step
    // returns false.
    dialog->m_OnModify = [&model, &prompt, context, window] {
        const std::string number = model.List().Row(model.List().Selected()).Key;
        CSubscriberEntryModel entry(context.Database, prompt, CSubscriberEntryModel::kModify, number);
        CSubscriberDbDialog editor(entry, window);
        HostDebugLog().Write("In CMobileUserManagerDlg::OnModifyButton(), before DoModal()");
        editor.exec();
        HostDebugLog().Write("In CMobileUserManagerDlg::OnModifyButton(), after DoModal()");
        return false;
    };
    return dialog;
}

// The prompt and the model are declared before the dialog, so the dialog is destroyed first; the
// list is filled before the window is shown.
void OpenMobileUserManager(const ConsoleContext& context) {
    CMessageBoxPrompt prompt(nullptr);
    CMobileUserManagerModel model(context.Database, prompt);
    auto dialog = MakeMobileUserManagerDialog(model, context, prompt);
    dialog->Populate();
    dialog->exec();
}

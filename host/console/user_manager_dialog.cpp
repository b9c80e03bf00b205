// user_manager_dialog.cpp: the user accounts' windows.
#include "host/console/user_manager_dialog.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include <limits>

#include "host/console/console_managers.h"
#include "host/console/subscriber_manager.h"

// Every widget is built before the model's Load runs, so ShowFields can copy the loaded values
// into them. The name and password boxes take their length caps from the entry model's limits, so
// the operator cannot type more than the model accepts.
CUserDialog::CUserDialog(CUserEntryModel& model, QWidget* parent) : QDialog(parent), m_Model(model) {
    setWindowTitle(ConsoleText(model.Title()));
    setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_pName = new QLineEdit(this);
    m_pName->setMaxLength(static_cast<int>(CUserEntryModel::kMaxNameChars));
    m_pName->setAccessibleName(QStringLiteral("User Name"));
    m_pName->setMinimumWidth(220);
    m_pPassword = new QLineEdit(this);
    m_pPassword->setMaxLength(static_cast<int>(CUserEntryModel::kMaxPasswordChars));
    m_pPassword->setEchoMode(QLineEdit::Password);
    m_pPassword->setAccessibleName(QStringLiteral("Password"));
    m_pMailLimit = new QSpinBox(this);
    m_pMailLimit->setRange(0, 100);
    m_pMailLimit->setAccessibleName(QStringLiteral("Allowed Destination Numbers"));
    m_pUnlimited = new QCheckBox(QStringLiteral("Unlimited Messages"), this);
    m_pUnlimited->setAccessibleName(QStringLiteral("Unlimited Messages"));
    m_pMaxMessages = new QSpinBox(this);
    m_pMaxMessages->setRange(0, std::numeric_limits<int>::max());
    m_pMaxMessages->setAccessibleName(QStringLiteral("Max Messages"));
    m_pMaxLabel = new QLabel(QStringLiteral("Max Messages"), this);
    form->addRow(QStringLiteral("User Name"), m_pName);
    form->addRow(QStringLiteral("Password"), m_pPassword);
    auto* limitLabel = new QLabel(QStringLiteral("Allowed Destination Numbers"), this);
    form->addRow(limitLabel, m_pMailLimit);
    form->addRow(QString(), m_pUnlimited);
    form->addRow(m_pMaxLabel, m_pMaxMessages);
    layout->addLayout(form);
    AddEntryButtons(this, layout, QStringLiteral("Done"), [this] { Done(); });

    // Load comes before ShowFields. In modify mode that puts the stored values, with the password
    // unscrambled, into the boxes; otherwise the boxes show whatever the model already holds.
    model.Load();
    // Console users have no destination limit or message counts, so those rows and their labels
    // are hidden. ShowMaxMessages returns early for console users, so nothing shows these rows
    // again.
    if (model.UserType() == kConsoleUsers) {
        for (QWidget* hidden : std::initializer_list<QWidget*>{m_pMailLimit, limitLabel, m_pUnlimited,
                                                               m_pMaxMessages, m_pMaxLabel}) {
            hidden->hide();
        }
    }
    // In modify mode the name selects the stored user being changed, so it is shown but cannot be
    // edited.
    if (model.Mode() == CUserEntryModel::kModify) {
        m_pName->setEnabled(false);
    }
    ShowFields();
    // From here on, each change of the check box decides again whether Max Messages and its label
    // are visible.
    connect(m_pUnlimited, &QCheckBox::toggled, this, [this] { ShowMaxMessages(); });
}

// Copies every widget into the model, passing text through StoredText. The model checks and stores
// only what was copied here, so Done must call this before the model's Done.
void CUserDialog::TakeFields() {
    m_Model.m_strName = StoredText(m_pName->text());
    m_Model.m_strPassword = StoredText(m_pPassword->text());
    m_Model.m_nMailLimit = m_pMailLimit->value();
    m_Model.m_bUnlimited = m_pUnlimited->isChecked();
    m_Model.m_nMaxMessages = m_pMaxMessages->value();
}

void CUserDialog::ShowFields() {
    m_pName->setText(ConsoleText(m_Model.m_strName));
    m_pPassword->setText(ConsoleText(m_Model.m_strPassword));
    m_pMailLimit->setValue(m_Model.m_nMailLimit);
    m_pUnlimited->setChecked(m_Model.m_bUnlimited);
    m_pMaxMessages->setValue(m_Model.m_nMaxMessages);
    ShowMaxMessages();
}

// While Unlimited is checked, the Max Messages row is hidden. A multicast user with the box
// checked therefore shows only the name, the password, the destination limit and the box.
void CUserDialog::ShowMaxMessages() {
    if (m_Model.UserType() == kConsoleUsers) {
        return;
    }
    const bool show = !m_pUnlimited->isChecked();
    m_pMaxMessages->setVisible(show);
    m_pMaxLabel->setVisible(show);
}

// CheckStorableText runs first, so text that cannot be stored leaves the model untouched. After a
// kStayName refusal the model may have cleared its name and password, so every field is refreshed
// from it. kStayPassword only moves the focus, and kStay keeps everything as typed.
void CUserDialog::Done() {
    if (!CheckStorableText(this, m_Model.Prompt())) {
        return;
    }
    TakeFields();
    switch (m_Model.Done()) {
        case UserDoneResult::kClose:
            accept();
            return;
        case UserDoneResult::kStayName:
            ShowFields();
            m_pName->setFocus();
            return;
        case UserDoneResult::kStayPassword:
            m_pPassword->setFocus();
            return;
        case UserDoneResult::kStay:
            return;
    }
}

// The lambdas hold the model and the prompt by reference and the context by value. The returned
// dialog must therefore not outlive either of them; OpenUserManager keeps both alive until exec
// returns. m_OnModify returns false whatever the editor did, because the name cannot be edited in
// modify mode.
std::unique_ptr<CManagerDialog> MakeUserManagerDialog(CUserManagerModel& model, const ConsoleContext& context,
                                                      IConsolePrompt& prompt) {
    auto dialog = std::make_unique<CManagerDialog>(model, context.Parent);
    CManagerDialog* window = dialog.get();
    dialog->m_OnAdd = [&model, &prompt, context, window] {
        CUserEntryModel entry(context.Database, prompt, model.UserType(), CUserEntryModel::kCreate);
        CUserDialog editor(entry, window);
        if (editor.exec() != QDialog::Accepted) {
            return false;
        }
        // Only after the editor is accepted is the trimmed name added to the list. For example, "
        // ann " is listed as "ann", as it is stored.
        model.List().AddItem(TrimBlanks(entry.m_strName));
        return true;
    };
    dialog->m_OnModify = [&model, &prompt, context, window] {
        CUserEntryModel entry(context.Database, prompt, model.UserType(), CUserEntryModel::kModify,
                              model.List().Row(model.List().Selected()).Key);
        CUserDialog editor(entry, window);
        editor.exec();
        return false;
    };
    return dialog;
}

// The message boxes get no parent window. The model and the prompt live on this stack frame, which
// outlasts the modal dialog.
void OpenUserManager(const ConsoleContext& context, int user_type) {
    CMessageBoxPrompt prompt(nullptr);
    CUserManagerModel model(context.Database, prompt, user_type);
    auto dialog = MakeUserManagerDialog(model, context, prompt);
    dialog->Populate();
    dialog->exec();
}

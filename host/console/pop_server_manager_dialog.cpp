// pop_server_manager_dialog.cpp: the POP server mappings' windows.
#include "host/console/pop_server_manager_dialog.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include "host/console/console_managers.h"
#include "host/console/subscriber_manager.h"

// Builds the widgets first and then calls Load, so a load error is reported while the dialog is
// being built. The fields are then filled from whatever the model holds after Load.
CPopServerMappingDialog::CPopServerMappingDialog(CPopServerMappingModel& model, QWidget* parent)
    : QDialog(parent), m_Model(model) {
    setWindowTitle(QStringLiteral("POP Server Mapping Create/Modify"));
    setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_pShortName = new QLineEdit(this);
    // The field lengths are capped at the model's limits of 15 and 55 characters.
    m_pShortName->setMaxLength(static_cast<int>(CPopServerMappingModel::kMaxShortNameChars));
    m_pShortName->setAccessibleName(QStringLiteral("Short Name"));
    m_pAddress = new QLineEdit(this);
    m_pAddress->setMaxLength(static_cast<int>(CPopServerMappingModel::kMaxAddressChars));
    m_pAddress->setAccessibleName(QStringLiteral("Server Address"));
    m_pAddress->setMinimumWidth(260);
    form->addRow(QStringLiteral("Short Name"), m_pShortName);
    form->addRow(QStringLiteral("Server Address"), m_pAddress);
    layout->addLayout(form);
    AddEntryButtons(this, layout, QStringLiteral("Done"), [this] { Done(); });

    // The short name is locked only when a modify-mode load succeeded. After a failed load, or in
    // create mode, it stays editable.
    if (model.Load() && model.Mode() == CPopServerMappingModel::kModify) {
        m_pShortName->setEnabled(false);
    }
    m_pShortName->setText(ConsoleText(model.m_strShortName));
    m_pAddress->setText(ConsoleText(model.m_strAddress));
}

void CPopServerMappingDialog::Done() {
    // The text check runs before anything is copied into the model, so a refusal leaves the model
    // untouched.
    if (!CheckStorableText(this, m_Model.Prompt())) {
        return;
    }
    m_Model.m_strShortName = StoredText(m_pShortName->text());
    m_Model.m_strAddress = StoredText(m_pAddress->text());
    // Only a successful store closes the dialog as Accepted. On failure the model has already
    // reported, and the window stays open for another try.
    if (m_Model.Done()) {
        accept();
    }
}

std::unique_ptr<CManagerDialog> MakePopServerMappingManagerDialog(CPopServerMappingManagerModel& model,
                                                                  const ConsoleContext& context,
                                                                  IConsolePrompt& prompt) {
    auto dialog = std::make_unique<CManagerDialog>(model, context.Parent);
    CManagerDialog* window = dialog.get();
    // A list row is added only when the editor was accepted. It uses the entry's values after Done
    // trimmed and lower-cased them, so the list shows what was stored.
    dialog->m_OnAdd = [&model, &prompt, context, window] {
        CPopServerMappingModel entry(context.Database, prompt, CPopServerMappingModel::kCreate);
        CPopServerMappingDialog editor(entry, window);
        if (editor.exec() != QDialog::Accepted) {
            return false;
        }
        model.List().AddItem(entry.m_strShortName, entry.m_strAddress);
        return true;
    };
    dialog->m_OnModify = [&model, &prompt, context, window] {
        const int row = model.List().Selected();
        const ManagerRow shown = model.List().Row(row);
        // The row is rewritten from the entry's address whatever exec returns. The key stays the
        // one shown, because modify cannot change it.
        CPopServerMappingModel entry(context.Database, prompt, CPopServerMappingModel::kModify, shown.Key);
        CPopServerMappingDialog editor(entry, window);
        editor.exec();
        model.List().SetRow(row, shown.Key, entry.m_strAddress);
        return true;
    };
    return dialog;
}

void OpenPopServerManager(const ConsoleContext& context) {
    CMessageBoxPrompt prompt(nullptr);
    // The prompt and model are declared before the dialog, so they outlive it. The handlers, which
    // hold them by reference, cannot run after either is gone.
    CPopServerMappingManagerModel model(context.Database, prompt);
    auto dialog = MakePopServerMappingManagerDialog(model, context, prompt);
    dialog->Populate();
    dialog->exec();
}

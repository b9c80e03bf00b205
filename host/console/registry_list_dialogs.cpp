// registry_list_dialogs.cpp: the plug-in and handler managers' windows.
#include "host/console/registry_list_dialogs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/debug_log.h"
#include "host/console/console_file_picker.h"
#include "host/console/console_managers.h"
#include "host/console/subscriber_manager.h"
#include "host/core/host_log.h"

namespace {

// A read-only path field with its "..." button.
QHBoxLayout* PathRow(QDialog* dialog, QLineEdit* field, const std::function<void()>& browse) {
    // The field is read-only, so the user can change the path only through the browse button; the
    // dialog may still fill it from the loaded model.
    auto* row = new QHBoxLayout;
    field->setReadOnly(true);
    field->setMinimumWidth(420);  // room for a Linux path
    auto* button = new QPushButton(QStringLiteral("..."), dialog);
    button->setAccessibleName(QStringLiteral("Browse"));
    // In a QDialog, push buttons are auto-default unless told otherwise. Turning that off keeps
    // Enter from opening the file picker when the button has focus.
    button->setAutoDefault(false);
    row->addWidget(field, 1);
    row->addWidget(button);
    // The dialog is the connection's context, so the connection ends when the dialog is destroyed.
    QObject::connect(button, &QPushButton::clicked, dialog, browse);
    return row;
}

}  // namespace

// Widgets are built first, then Load fills the model. Unlike the POP editor, the name is locked in
// modify mode whatever Load returned.
CPluginDialog::CPluginDialog(CPluginEntryModel& model, QWidget* parent) : QDialog(parent), m_Model(model) {
    setWindowTitle(QStringLiteral("Plugin Create/Modify"));
    setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_pName = new QLineEdit(this);
    m_pName->setAccessibleName(QStringLiteral("Plugin Name"));
    m_pPath = new QLineEdit(this);
    m_pPath->setAccessibleName(QStringLiteral("Plugin Path"));
    form->addRow(QStringLiteral("Plugin Name"), m_pName);
    form->addRow(QStringLiteral("Plugin Path"), PathRow(this, m_pPath, [this] { Browse(); }));
    layout->addLayout(form);
    AddEntryButtons(this, layout, QStringLiteral("Done"), [this] { Done(); });
    model.Load();
    if (model.Mode() == CPluginEntryModel::kModify) {
        m_pName->setEnabled(false);
    }
    m_pName->setText(ConsoleText(model.m_strName));
    m_pPath->setText(ConsoleText(model.m_strPath));
}

void CPluginDialog::Browse() {
    HostDebugLog().Write("\n Updating Data");
    HostDebugLog().Write("\n Calling Browse Dialog");
    // The picker starts from the current path. Cancelling returns an empty string and leaves the
    // field unchanged.
    const QString chosen = PickExistingFile(this, QStringLiteral("Programs (*)"), PickerFiles::kExecutables,
                                            StoredText(m_pPath->text()));
    // A chosen file is taken only when IsProgramFile accepts it. Otherwise the old path stays, and
    // this method shows no message.
    if (!chosen.isEmpty() && CPluginEntryModel::IsProgramFile(StoredText(chosen))) {
        m_pPath->setText(chosen);
    }
}

// The order is: check the text, copy both fields, store, and close only when the model's Done
// succeeds.
void CPluginDialog::Done() {
    if (!CheckStorableText(this, m_Model.Prompt())) {
        return;
    }
    m_Model.m_strName = StoredText(m_pName->text());
    m_Model.m_strPath = StoredText(m_pPath->text());
    if (m_Model.Done()) {
        accept();
    }
}

// The Enabled box is shown only for request handlers. It is still created, filled and copied into
// the model for every handler type.
CServiceHandlerDialog::CServiceHandlerDialog(CServiceHandlerEntryModel& model, QWidget* parent)
    : QDialog(parent), m_Model(model) {
    setWindowTitle(QStringLiteral("Service Handler Add/Modify"));
    setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_pKeyword = new QLineEdit(this);
    // The keyword length is capped at the model's kMaxKeywordChars.
    m_pKeyword->setMaxLength(static_cast<int>(CServiceHandlerEntryModel::kMaxKeywordChars));
    m_pKeyword->setAccessibleName(QStringLiteral("Service Keyword"));
    m_pFile = new QLineEdit(this);
    m_pFile->setAccessibleName(QStringLiteral("Handler File"));
    m_pEnabled = new QCheckBox(QStringLiteral("Enabled"), this);
    m_pEnabled->setAccessibleName(QStringLiteral("Enabled"));
    form->addRow(QStringLiteral("Service Keyword"), m_pKeyword);
    form->addRow(QStringLiteral("Handler File"), PathRow(this, m_pFile, [this] { Browse(); }));
    form->addRow(QString(), m_pEnabled);
    layout->addLayout(form);
    AddEntryButtons(this, layout, QStringLiteral("Done"), [this] { Done(); });
    model.Load();
    if (model.Mode() == CServiceHandlerEntryModel::kModify) {
        m_pKeyword->setEnabled(false);
    }
    // The visibility is set after Load, from the model's handler type.
    m_pEnabled->setVisible(model.HandlerType() == kRequestHandlers);
    m_pKeyword->setText(ConsoleText(model.m_strKeyword));
    m_pFile->setText(ConsoleText(model.m_strFile));
    m_pEnabled->setChecked(model.m_bEnabled);
}

// All three fields are copied, including the checkbox when it is hidden.
void CServiceHandlerDialog::TakeFields() {
    m_Model.m_strKeyword = StoredText(m_pKeyword->text());
    m_Model.m_strFile = StoredText(m_pFile->text());
    m_Model.m_bEnabled = m_pEnabled->isChecked();
}

void CServiceHandlerDialog::Browse() {
    // Request handlers browse for shared libraries (.so) and other types for .csf files. A
    // cancelled picker leaves the field unchanged.
    const bool library = m_Model.HandlerType() == kRequestHandlers;
    const QString chosen = PickExistingFile(
        this, library ? QStringLiteral("Shared Libraries (*.so)") : QStringLiteral("CSF Files (*.csf)"),
        PickerFiles::kNamed, StoredText(m_pFile->text()));
    if (!chosen.isEmpty()) {
        m_pFile->setText(chosen);
    }
}

void CServiceHandlerDialog::Done() {
    // The text check runs before TakeFields, so a refusal leaves the model untouched.
    if (!CheckStorableText(this, m_Model.Prompt())) {
        return;
    }
    TakeFields();
    if (m_Model.Done()) {
        accept();
    }
}

std::unique_ptr<CManagerDialog> MakePluginManagerDialog(CPluginManagerModel& model,
                                                        const ConsoleContext& context,
                                                        IConsolePrompt& prompt) {
    // Plugin entries take no database connection, only the prompt.
    auto dialog = std::make_unique<CManagerDialog>(model, context.Parent);
    CManagerDialog* window = dialog.get();
    dialog->m_OnAdd = [&model, &prompt, window] {
        CPluginEntryModel entry(prompt, CPluginEntryModel::kCreate);
        CPluginDialog editor(entry, window);
        // A plugin row is added only when the editor was accepted. The path is the list's second
        // column.
        if (editor.exec() != QDialog::Accepted) {
            return false;
        }
        model.List().AddItem(entry.m_strName, entry.m_strPath);
        return true;
    };
    dialog->m_OnModify = [&model, &prompt, window] {
        const int row = model.List().Selected();
        const ManagerRow shown = model.List().Row(row);
        CPluginEntryModel entry(prompt, CPluginEntryModel::kModify, shown.Key);
        CPluginDialog editor(entry, window);
        editor.exec();
        // The row is rewritten with the entry's path whatever exec returns, keeping the shown name
        // as key.
        model.List().SetRow(row, shown.Key, entry.m_strPath);
        return true;
    };
    return dialog;
}

std::unique_ptr<CManagerDialog> MakeServiceHandlerManagerDialog(CServiceHandlerManagerModel& model,
                                                                const ConsoleContext& context,
                                                                IConsolePrompt& prompt) {
    auto dialog = std::make_unique<CManagerDialog>(model, context.Parent);
    CManagerDialog* window = dialog.get();
    // Computed once: only request-handler lists get a third column holding StatusText of the
    // enabled flag. Other types pass an empty string there.
    const bool libraries = model.HandlerType() == kRequestHandlers;
    dialog->m_OnAdd = [&model, &prompt, context, window, libraries] {
        CServiceHandlerEntryModel entry(context.Database, prompt, model.HandlerType(),
                                        CServiceHandlerEntryModel::kAdd);
        CServiceHandlerDialog editor(entry, window);
        if (editor.exec() != QDialog::Accepted) {
            return false;
        }
        model.List().AddItem(
            entry.m_strKeyword, entry.m_strFile,
            libraries ? CServiceHandlerEntryModel::StatusText(entry.m_bEnabled) : std::string());
        return true;
    };
    dialog->m_OnModify = [&model, &prompt, context, window, libraries] {
        const int row = model.List().Selected();
        const ManagerRow shown = model.List().Row(row);
        CServiceHandlerEntryModel entry(context.Database, prompt, model.HandlerType(),
                                        CServiceHandlerEntryModel::kModify, shown.Key);
        CServiceHandlerDialog editor(entry, window);
        editor.exec();
        model.List().SetRow(
            row, shown.Key, entry.m_strFile,
            libraries ? CServiceHandlerEntryModel::StatusText(entry.m_bEnabled) : std::string());
        return true;
    };
    // Apply hands the context's RestartSpooler to the model's Apply.
    dialog->m_OnApply = [&model, context] { model.Apply(context.RestartSpooler); };
    return dialog;
}

void OpenPluginManager(const ConsoleContext& context) {
    // The prompt and model are declared before the dialog, so the handlers' references to them
    // stay valid for the dialog's whole life. The dialog is destroyed first on return.
    CMessageBoxPrompt prompt(nullptr);
    CPluginManagerModel model(prompt);
    auto dialog = MakePluginManagerDialog(model, context, prompt);
    dialog->Populate();
    dialog->exec();
}

void OpenHandlerManager(const ConsoleContext& context, int handler_type) {
    CMessageBoxPrompt prompt(nullptr);
    // The handler type chosen by the caller goes to the manager model, and from it to every entry
    // model and editor it opens.
    CServiceHandlerManagerModel model(context.Database, prompt, handler_type);
    auto dialog = MakeServiceHandlerManagerDialog(model, context, prompt);
    dialog->Populate();
    dialog->exec();
}

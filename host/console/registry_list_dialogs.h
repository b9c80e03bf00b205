// registry_list_dialogs.h: the windows of the two registry-list managers: plug-in programs and
// service request handlers, with their entry dialogs.
#pragma once
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>

#include <memory>

#include "host/console/console_context.h"
#include "host/console/handler_manager.h"
#include "host/console/manager_dialog.h"
#include "host/console/plugin_registration.h"

// "Plugin Create/Modify". Built for one use, modal; borrows its model.
class CPluginDialog : public QDialog {
public:
    explicit CPluginDialog(CPluginEntryModel& model, QWidget* parent = nullptr);

    QLineEdit* NameField() { return m_pName; }
    QLineEdit* PathField() { return m_pPath; }
    void Browse();  // the "..." button
    void Done();    // the "Done" button

private:
    CPluginEntryModel& m_Model;
    QLineEdit* m_pName;
    QLineEdit* m_pPath;
};

// "Service Handler Add/Modify". Built for one use, modal; borrows its model.
class CServiceHandlerDialog : public QDialog {
public:
    explicit CServiceHandlerDialog(CServiceHandlerEntryModel& model, QWidget* parent = nullptr);

    QLineEdit* KeywordField() { return m_pKeyword; }
    QLineEdit* FileField() { return m_pFile; }
    QCheckBox* EnabledBox() { return m_pEnabled; }
    void Browse();
    void Done();

private:
    void TakeFields();

    CServiceHandlerEntryModel& m_Model;
    QLineEdit* m_pKeyword;
    QLineEdit* m_pFile;
    QCheckBox* m_pEnabled;
};

std::unique_ptr<CManagerDialog> MakePluginManagerDialog(CPluginManagerModel& model,
                                                        const ConsoleContext& context,
                                                        IConsolePrompt& prompt);
std::unique_ptr<CManagerDialog> MakeServiceHandlerManagerDialog(CServiceHandlerManagerModel& model,
                                                                const ConsoleContext& context,
                                                                IConsolePrompt& prompt);

// pop_server_manager_dialog.h: the windows of the POP server mappings.
#pragma once
#include <QDialog>
#include <QLineEdit>

#include <memory>

#include "host/console/console_context.h"
#include "host/console/manager_dialog.h"
#include "host/console/pop_server_manager.h"

// Built for one use, modal; borrows its model.
class CPopServerMappingDialog : public QDialog {
public:
    explicit CPopServerMappingDialog(CPopServerMappingModel& model, QWidget* parent = nullptr);

    QLineEdit* ShortNameField() { return m_pShortName; }
    QLineEdit* AddressField() { return m_pAddress; }
    void Done();  // the "Done" button

private:
    CPopServerMappingModel& m_Model;
    QLineEdit* m_pShortName;
    QLineEdit* m_pAddress;
};

std::unique_ptr<CManagerDialog> MakePopServerMappingManagerDialog(CPopServerMappingManagerModel& model,
                                                                  const ConsoleContext& context,
                                                                  IConsolePrompt& prompt);

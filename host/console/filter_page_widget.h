// filter_page_widget.h: the "Filter Manager" page and the blocking list windows it opens.
#pragma once
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

#include "host/console/console_context.h"
#include "host/console/filter_page.h"
#include "host/console/manager_dialog.h"

// The page as a configuration sheet shows it; borrows its model and the context.
class CFilterPage : public QWidget {
public:
    CFilterPage(CFilterPageModel& model, ConsoleContext context, QWidget* parent = nullptr);

    // Takes the values and stores them (restarting what applies them when anything changed).
    bool OnApply();
    QSpinBox* Number(std::size_t index) { return m_Numbers.at(index); }
    QCheckBox* Switch(std::size_t index) { return m_Switches.at(index); }
    void OpenBlockingList(int category);

    // Called when any value is edited (the sheet enables its Apply button).
    std::function<void()> m_OnModified;

private:
    CFilterPageModel& m_Model;
    ConsoleContext m_Context;
    std::array<QSpinBox*, 10> m_Numbers{};
    std::array<QCheckBox*, 5> m_Switches{};
};

// "Blocking Data Entry/Modify". Built for one use, modal; borrows its model.
class CBlockingEntryDialog : public QDialog {
public:
    explicit CBlockingEntryDialog(CBlockingEntryModel& model, QWidget* parent = nullptr);
    QLineEdit* ContentField() { return m_pContent; }
    void Done();

private:
    CBlockingEntryModel& m_Model;
    QLineEdit* m_pContent;
};

std::unique_ptr<CManagerDialog> MakeBlockingListDialog(CBlockingListModel& model,
                                                       const ConsoleContext& context, IConsolePrompt& prompt);

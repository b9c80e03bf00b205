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

#include "host/console/config_sheet.h"
#include "host/console/console_context.h"
#include "host/console/filter_page.h"
#include "host/console/manager_dialog.h"

// The "Filter Manager" page of the configuration sheet. Owned by the sheet (Qt parent); the
// user-interface thread only. Owns its model; keeps a copy of the context (database for the blocking
// lists, restarts for Apply).
class CFilterPage final : public CConfigPage {
public:
    static constexpr const char* kTitle = "Filter Manager";

    explicit CFilterPage(ConsoleContext context, QWidget* parent = nullptr);

    IConfigPageModel& Model() override { return m_Sheet; }
    CFilterPageModel& FilterModel() { return m_Model; }
    void ShowValues() override;
    void TakeValues() override;

    QSpinBox* Number(std::size_t index) { return m_Numbers.at(index); }
    QCheckBox* Switch(std::size_t index) { return m_Switches.at(index); }
    void OpenBlockingList(int category);

private:
    // The filter model as the sheet drives it. Its Apply never keeps the sheet open: the page has no
    // check that could refuse a value.
    class SheetModel final : public IConfigPageModel {
    public:
        explicit SheetModel(CFilterPage& page) : m_Page(page) {}
        void Load() override { m_Page.m_Model.Load(); }
        bool Apply(IConsolePrompt& prompt) override;

    private:
        CFilterPage& m_Page;
    };

    CFilterPageModel m_Model;
    SheetModel m_Sheet{*this};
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

// config_sheet.h: the console's property sheet "Vantrell Configuration": one tab per page, OK, Cancel
// and Apply. A page loads when its tab first opens; OK and Apply apply every page opened so far, in
// tab order, and a page that refuses keeps the sheet open on its tab.
#pragma once
#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/console/config_sheet_support.h"
#include "host/console/console_prompt.h"

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

// The database group of the channel pages: the "default database" check box and one edit per database
// value, two a row; none of them marks the page changed, and ticking the box disables the edits and
// their labels. A
// member of its page, filled by CConfigPage::AddDatabaseGroup; borrows the widgets, which belong to the
// page (Qt parent). The user-interface thread only.
class CDatabaseGroup {
public:
    // One edit: the model's field, the label the dialog shows, the accessible name.
    struct Control {
        int Field;
        const char* Label;
        const char* Accessible;
    };

    void Show(bool use_default, std::span<const std::string> values);
    void Take(bool& use_default, std::span<std::string> values) const;
    void UpdateEnabled();

    QGroupBox* Box = nullptr;
    QCheckBox* UseDefault = nullptr;
    std::vector<QLineEdit*> Fields;  // by field
};

// One page of the sheet: a thin widget over its model. Owned by the sheet (Qt parent); the
// user-interface thread only.
class CConfigPage : public QWidget {
public:
    CConfigPage(const std::string& title, QWidget* parent = nullptr);

    const std::string& Title() const { return m_strTitle; }
    virtual IConfigPageModel& Model() = 0;
    // Model values into the controls (also the enabled and shown states).
    virtual void ShowValues() = 0;
    // Control values into the model.
    virtual void TakeValues() = 0;

    // Loads the model and shows it; the sheet calls it when the page's tab first opens.
    void LoadPage();
    bool IsLoaded() const { return m_bLoaded; }
    // Takes the values, applies them and shows the result; false keeps the sheet open.
    bool ApplyPage(IConsolePrompt& prompt);

    // Marks the page changed (enables the sheet's Apply button).
    void SetModified(bool modified = true);
    // Where the page tells the operator something while they type; set by the sheet that takes the
    // page (null until then: nothing is told).
    void SetPrompt(IConsolePrompt* prompt) { m_pPrompt = prompt; }
    IConsolePrompt* Prompt() const { return m_pPrompt; }
    bool IsModified() const { return m_bModified; }
    std::function<void()> m_OnModified;

protected:
    // An edit and the model text it shows, for a page with many alike.
    struct EditValue {
        QLineEdit* Edit;
        std::string* Value;
    };
    // The texts into their edits, and back.
    static void ShowEdits(std::span<const EditValue> edits);
    static void TakeEdits(std::span<const EditValue> edits);

    // A labelled edit in the next row of `grid` (label column 0, edit column 1 spanning `span`
    // columns). Typing into it marks the page changed when `marks` holds. The accessible name is
    // `accessible`, or the label's text without its colon.
    QLineEdit* AddEdit(QGridLayout* grid, int row, const std::string& label, bool marks = true,
                       const std::string& accessible = std::string(), int column = 0);
    // A check box in `grid`; clicking it marks the page changed when `marks` holds.
    QCheckBox* AddCheck(QGridLayout* grid, int row, const std::string& text, bool marks = true,
                        const std::string& accessible = std::string(), int column = 0, int span = 2);
    // A group box with a grid inside.
    static QGroupBox* MakeGroup(const std::string& caption, QGridLayout*& grid);
    // Fills `group`: a box with the caption, the check box, the edits in the order given (the
    // password's masked).
    void AddDatabaseGroup(CDatabaseGroup& group, const std::string& caption, const std::string& check,
                          std::span<const CDatabaseGroup::Control> controls, int password_field);
    // The label made last by AddEdit.
    QLabel* m_pLastLabel = nullptr;

    // True while ShowValues runs: edits made by the page itself do not mark it changed.
    bool m_bShowing = false;

private:
    std::string m_strTitle;
    IConsolePrompt* m_pPrompt = nullptr;  // borrowed from the sheet
    bool m_bLoaded = false;
    bool m_bModified = false;
};

// Made by the main window for one showing, modal. Owns its pages (Qt parent tree) and, unless given
// one, a message-box prompt. Not copyable.
class CConfigSheet : public QDialog {
public:
    static constexpr const char* kCaption = "Vantrell Configuration";

    // `prompt` (may be null: message boxes over the sheet) is borrowed and must outlive the sheet.
    explicit CConfigSheet(IConsolePrompt* prompt = nullptr, QWidget* parent = nullptr);
    ~CConfigSheet() override;

    // Adds a page as the next tab; the sheet takes it.
    void AddPage(CConfigPage* page);
    int PageCount() const { return static_cast<int>(m_Pages.size()); }
    CConfigPage* Page(int index) const { return m_Pages.at(static_cast<std::size_t>(index)); }
    void SetCurrentPage(int index);

    // Applies every opened page in tab order; stops at the first that refuses, shows its tab and
    // returns false.
    bool ApplyAll();

    QPushButton* OkButton() const { return m_pOk; }
    QPushButton* CancelButton() const { return m_pCancel; }
    QPushButton* ApplyButton() const { return m_pApply; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnTabOpened(int index);
    void OnOk();
    void UpdateApplyButton();

    std::unique_ptr<IConsolePrompt> m_pOwnPrompt;
    IConsolePrompt* m_pPrompt;
    QTabWidget* m_pTabs = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;
    QPushButton* m_pApply = nullptr;
    std::vector<CConfigPage*> m_Pages;  // owned through the tab widget
};

// config_sheet.cpp: the property sheet and the page base.
#include "host/console/config_sheet.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

CConfigPage::CConfigPage(const std::string& title, QWidget* parent) : QWidget(parent), m_strTitle(title) {
    // The page's accessible name is its title, so a page can be found by its tab caption.
    setAccessibleName(QString::fromStdString(title));
}

// If no accessible name is given, the label is used without a trailing ':' and trimmed, so "Port:"
// becomes "Port". With `marks` set, only operator edits mark the page as modified, because
// textEdited is not emitted by setText. m_pLastLabel is left on the new label for the caller.
QLineEdit* CConfigPage::AddEdit(QGridLayout* grid, int row, const std::string& label, bool marks,
                                const std::string& accessible, int column) {
    auto* text = new QLabel(QString::fromStdString(label));
    auto* edit = new QLineEdit;
    edit->setMinimumWidth(150);
    std::string name = accessible;
    if (name.empty()) {
        name = TrimPageBlanks(label.back() == ':' ? label.substr(0, label.size() - 1) : label);
    }
    edit->setAccessibleName(QString::fromStdString(name));
    text->setBuddy(edit);
    grid->addWidget(text, row, column);
    grid->addWidget(edit, row, column + 1);
    if (marks) {
        connect(edit, &QLineEdit::textEdited, this, [this] { SetModified(); });
    }
    m_pLastLabel = text;
    return edit;
}

// Stored text is turned into displayed text through ConsoleText, and TakeEdits reverses this
// through StoredText.
void CConfigPage::ShowEdits(std::span<const EditValue> edits) {
    for (const EditValue& edit : edits) {
        edit.Edit->setText(ConsoleText(*edit.Value));
    }
}

void CConfigPage::TakeEdits(std::span<const EditValue> edits) {
    for (const EditValue& edit : edits) {
        *edit.Value = StoredText(edit.Edit->text());
    }
}

// `span` lets the check box cover several grid columns. QCheckBox::clicked fires only for operator
// clicks, not for setChecked.
QCheckBox* CConfigPage::AddCheck(QGridLayout* grid, int row, const std::string& text, bool marks,
                                 const std::string& accessible, int column, int span) {
    auto* check = new QCheckBox(QString::fromStdString(text));
    check->setAccessibleName(QString::fromStdString(accessible.empty() ? text : accessible));
    grid->addWidget(check, row, column, 1, span);
    if (marks) {
        connect(check, &QCheckBox::clicked, this, [this] { SetModified(); });
    }
    return check;
}

// The grid is created on the group, and `grid` returns it for adding rows.
QGroupBox* CConfigPage::MakeGroup(const std::string& caption, QGridLayout*& grid) {
    auto* group = new QGroupBox(QString::fromStdString(caption));
    group->setAccessibleName(QString::fromStdString(caption));
    grid = new QGridLayout(group);
    return group;
}

// Row 0 holds the check box across four columns. The controls then fill two per row, each a label
// and an edit: index 0 goes to row 1, column 0; index 1 to row 1, column 2; index 2 to row 2,
// column 0. Fields is indexed by each control's Field, not by its order, and at() throws for a
// Field out of range. The group is captured by reference, so it must live as long as the page.
void CConfigPage::AddDatabaseGroup(CDatabaseGroup& group, const std::string& caption,
                                   const std::string& check,
                                   std::span<const CDatabaseGroup::Control> controls, int password_field) {
    QGridLayout* grid = nullptr;
    group.Box = MakeGroup(caption, grid);
    group.UseDefault = AddCheck(grid, 0, check, false, check, 0, 4);
    group.Fields.assign(controls.size(), nullptr);
    int index = 0;
    for (const CDatabaseGroup::Control& control : controls) {
        group.Fields.at(static_cast<std::size_t>(control.Field)) =
            AddEdit(grid, 1 + index / 2, control.Label, false, control.Accessible, (index % 2) * 2);
        ++index;
    }
    group.Fields.at(static_cast<std::size_t>(password_field))->setEchoMode(QLineEdit::Password);
    connect(group.UseDefault, &QCheckBox::clicked, this, [&group] { group.UpdateEnabled(); });
}

// `values` must hold at least one string for each field, since it is indexed by field number.
void CDatabaseGroup::Show(bool use_default, std::span<const std::string> values) {
    UseDefault->setChecked(use_default);
    for (std::size_t field = 0; field < Fields.size(); ++field) {
        Fields[field]->setText(ConsoleText(values[field]));
    }
    UpdateEnabled();
}

void CDatabaseGroup::Take(bool& use_default, std::span<std::string> values) const {
    use_default = UseDefault->isChecked();
    for (std::size_t field = 0; field < Fields.size(); ++field) {
        values[field] = StoredText(Fields[field]->text());
    }
}

void CDatabaseGroup::UpdateEnabled() {
    const bool own = !UseDefault->isChecked();
    for (QLineEdit* edit : Fields) {
        edit->setEnabled(own);
    }
    // The labels grey with their fields; the box itself stays enabled, or the check box in it could
    // never be cleared again.
    for (QLabel* label : Box->findChildren<QLabel*>()) {
        // Labels without a buddy, and the check box's own buddy, keep their state.
        if (label->buddy() != nullptr && label->buddy() != UseDefault) {
            label->setEnabled(own);
        }
    }
}

// The model is loaded before the controls are filled. The page is marked loaded and unmodified
// only after showing, so nothing signalled during the show is left as a change.
void CConfigPage::LoadPage() {
    Model().Load();
    m_bShowing = true;
    ShowValues();
    m_bShowing = false;
    m_bLoaded = true;
    m_bModified = false;
}

// Text that cannot be stored is refused before TakeValues, so it never reaches the model. The
// values are shown again even when Apply fails, but the page is marked unmodified only on success,
// which keeps Apply enabled.
bool CConfigPage::ApplyPage(IConsolePrompt& prompt) {
    if (!CheckStorableText(this, prompt)) {
        return false;
    }
    TakeValues();
    const bool applied = Model().Apply(prompt);
    m_bShowing = true;
    ShowValues();
    m_bShowing = false;
    if (applied) {
        m_bModified = false;
    }
    return applied;
}

void CConfigPage::SetModified(bool modified) {
    // Changes signalled while the controls are being filled from the model are ignored.
    if (m_bShowing) {
        return;
    }
    m_bModified = modified;
    if (m_OnModified) {
        m_OnModified();
    }
}

CConfigSheet::CConfigSheet(IConsolePrompt* prompt, QWidget* parent) : QDialog(parent) {
    // Without a given prompt, the sheet creates and owns a message-box prompt for as long as it
    // exists.
    if (prompt == nullptr) {
        m_pOwnPrompt = std::make_unique<CMessageBoxPrompt>(this);
        prompt = m_pOwnPrompt.get();
    }
    m_pPrompt = prompt;
    setWindowTitle(QString::fromLatin1(kCaption));
    setAccessibleName(QString::fromLatin1(kCaption));
    setModal(true);

    m_pTabs = new QTabWidget(this);
    m_pTabs->setAccessibleName(QStringLiteral("Pages"));
    auto* buttons = new QDialogButtonBox(this);
    m_pOk = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_pCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_pApply = buttons->addButton(QStringLiteral("&Apply"), QDialogButtonBox::ApplyRole);
    m_pOk->setAccessibleName(QStringLiteral("OK"));
    m_pCancel->setAccessibleName(QStringLiteral("Cancel"));
    m_pApply->setAccessibleName(QStringLiteral("Apply"));
    m_pOk->setDefault(true);
    // Apply stays disabled until a page reports a change, through UpdateApplyButton.
    m_pApply->setEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTabs);
    layout->addWidget(buttons);

    connect(m_pTabs, &QTabWidget::currentChanged, this, [this](int index) { OnTabOpened(index); });
    connect(m_pOk, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pApply, &QPushButton::clicked, this, [this] {
        ApplyAll();
        UpdateApplyButton();
    });
}

CConfigSheet::~CConfigSheet() = default;

void CConfigSheet::AddPage(CConfigPage* page) {
    // Every change a page reports re-evaluates the Apply button of this sheet. The page also gets
    // the sheet's prompt.
    page->m_OnModified = [this] { UpdateApplyButton(); };
    page->SetPrompt(m_pPrompt);
    m_Pages.push_back(page);
    m_pTabs->addTab(page, QString::fromStdString(page->Title()));
}

void CConfigSheet::SetCurrentPage(int index) {
    m_pTabs->setCurrentIndex(index);
    OnTabOpened(index);
}

bool CConfigSheet::ApplyAll() {
    // Pages that were never opened are skipped. The first failure stops the loop and shows that
    // page's tab, so pages after it are not applied.
    for (std::size_t i = 0; i < m_Pages.size(); ++i) {
        CConfigPage* page = m_Pages[i];
        if (page->IsLoaded() && !page->ApplyPage(*m_pPrompt)) {
            m_pTabs->setCurrentIndex(static_cast<int>(i));
            return false;
        }
    }
    return true;
}

void CConfigSheet::showEvent(QShowEvent* event) {
    // The current page is loaded before the dialog appears, so its controls are filled when first
    // shown.
    OnTabOpened(m_pTabs->currentIndex());
    QDialog::showEvent(event);
}

void CConfigSheet::OnTabOpened(int index) {
    // Each page is loaded once, the first time its tab opens. Indices out of range, such as -1 for
    // an empty tab widget, are ignored.
    if (index >= 0 && index < PageCount() && !Page(index)->IsLoaded()) {
        Page(index)->LoadPage();
    }
}

void CConfigSheet::OnOk() {
    // The sheet stays open when any page refuses its values.
    if (ApplyAll()) {
        accept();
    }
    UpdateApplyButton();
}

void CConfigSheet::UpdateApplyButton() {
    // Apply is enabled while any page is modified.
    bool modified = false;
    for (CConfigPage* page : m_Pages) {
        modified = modified || page->IsModified();
    }
    m_pApply->setEnabled(modified);
}

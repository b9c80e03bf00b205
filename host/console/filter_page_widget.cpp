// filter_page_widget.cpp: the filter page and the blocking lists' windows.
#include "host/console/filter_page_widget.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

#include "host/console/console_prompt.h"

namespace {

// One row "Allow <count> <text> <period> secs." over numbers `count` and `count + 1`.
void AddRow(QGridLayout* grid, int row, const char* text, QSpinBox* count, QSpinBox* period) {
    // Labels are created without a parent; adding them to the grid reparents them to the group box
    // that owns the grid. Columns 0 to 4 hold the fixed word, the count box, the caption, the
    // period box and "secs.".
    grid->addWidget(new QLabel(QStringLiteral("Allow")), row, 0);
    grid->addWidget(count, row, 1);
    grid->addWidget(new QLabel(QString::fromLatin1(text)), row, 2);
    grid->addWidget(period, row, 3);
    grid->addWidget(new QLabel(QStringLiteral("secs.")), row, 4);
    // Both accessible names come from the caption. For "Web Requests from Single IP in" they are
    // "Allow Web Requests from Single IP in count" and "Web Requests from Single IP in period in
    // seconds".
    count->setAccessibleName(QStringLiteral("Allow ") + QString::fromLatin1(text) + QStringLiteral(" count"));
    period->setAccessibleName(QString::fromLatin1(text) + QStringLiteral(" period in seconds"));
}

}  // namespace

// Builds ten spin boxes and five check boxes. Their array indices match the model's m_Numbers and
// m_Switches, and ShowValues and TakeValues copy between the two by index alone.
CFilterPage::CFilterPage(ConsoleContext context, QWidget* parent)
    : CConfigPage(kTitle, parent), m_Context(std::move(context)) {
    setWindowTitle(QString::fromLatin1(kTitle));
    // Every number first gets the range 0 to INT_MAX. The loop below then widens only the odd
    // indices 1, 3, 5, 7 and 9, which are the periods.
    for (auto& number : m_Numbers) {
        number = new QSpinBox(this);
        number->setRange(0, std::numeric_limits<int>::max());
    }
    // The periods are signed values.
    for (std::size_t i = 1; i < m_Numbers.size(); i += 2) {
        m_Numbers[i]->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    }
    // Caption i labels m_Switches[i], so this array needs at least as many entries as m_Switches.
    const char* captions[] = {"Content Filtering", "Mobile Frequency Filtering", "Blocking Enabled",
                              "Mail Filtering", "Web Filtering"};
    auto* layout = new QVBoxLayout(this);
    auto* flags = new QGroupBox(QStringLiteral("Filter Operation Flags"), this);
    auto* flagLayout = new QGridLayout(flags);
    // Three switches per row. Index i goes to row i / 3 and column i % 3, so i = 4 lands on row 1,
    // column 1.
    for (std::size_t i = 0; i < m_Switches.size(); ++i) {
        m_Switches[i] = new QCheckBox(QString::fromLatin1(captions[i]), flags);
        m_Switches[i]->setAccessibleName(QString::fromLatin1(captions[i]));
        flagLayout->addWidget(m_Switches[i], static_cast<int>(i / 3), static_cast<int>(i % 3));
    }
    layout->addWidget(flags);
    auto* connection = new QGroupBox(QStringLiteral(" Connection Filtering "), this);
    auto* connectionGrid = new QGridLayout(connection);
    // The display order is not index order. The connection group shows pairs 8/9, 2/3 and 4/5, and
    // the content group shows 6/7 and 0/1. Moving a row must keep its pair of indices.
    AddRow(connectionGrid, 0, "Web Requests from Single IP in", m_Numbers[8], m_Numbers[9]);
    AddRow(connectionGrid, 1, "Email Requests from Single IP in", m_Numbers[2], m_Numbers[3]);
    AddRow(connectionGrid, 2, "SMS Msgs To Single Mobile in", m_Numbers[4], m_Numbers[5]);
    layout->addWidget(connection);
    auto* content = new QGroupBox(QStringLiteral(" Content Filtering "), this);
    auto* contentGrid = new QGridLayout(content);
    AddRow(contentGrid, 0, "repeated web messages in", m_Numbers[6], m_Numbers[7]);
    AddRow(contentGrid, 1, "repeated e-mail's in", m_Numbers[0], m_Numbers[1]);
    layout->addWidget(content);
    auto* blocking = new QGroupBox(QStringLiteral(" Blocking "), this);
    auto* blockingLayout = new QHBoxLayout(blocking);
    auto* addresses = new QPushButton(QStringLiteral("IP Address Blocking"), blocking);
    auto* contents = new QPushButton(QStringLiteral("Content Blocking"), blocking);
    addresses->setAccessibleName(addresses->text());
    contents->setAccessibleName(contents->text());
    blockingLayout->addWidget(addresses);
    blockingLayout->addWidget(contents);
    layout->addWidget(blocking);
    layout->addStretch(1);

    for (QSpinBox* number : m_Numbers) {
        connect(number, &QSpinBox::valueChanged, this, [this] { SetModified(); });
    }
    // clicked, unlike toggled, is emitted only for user actions. Because of that, setChecked in
    // ShowValues does not mark the page modified.
    for (QCheckBox* check : m_Switches) {
        connect(check, &QCheckBox::clicked, this, [this] { SetModified(); });
    }
    // Each button opens its own blocking list, chosen by the category constant.
    connect(addresses, &QPushButton::clicked, this, [this] { OpenBlockingList(kBlockedAddresses); });
    connect(contents, &QPushButton::clicked, this, [this] { OpenBlockingList(kBlockedContent); });
}

void CFilterPage::ShowValues() {
    // Only an administrator may change the filters; the blocking lists stay open to everyone.
    for (std::size_t i = 0; i < m_Numbers.size(); ++i) {
        m_Numbers[i]->setValue(static_cast<int>(m_Model.m_Numbers[i]));
        // Every number and switch shares the single Editable() result, so a non-administrator sees
        // the values greyed out.
        m_Numbers[i]->setEnabled(m_Model.Editable());
    }
    for (std::size_t i = 0; i < m_Switches.size(); ++i) {
        m_Switches[i]->setChecked(m_Model.m_Switches[i]);
        m_Switches[i]->setEnabled(m_Model.Editable());
    }
}

void CFilterPage::TakeValues() {
    for (std::size_t i = 0; i < m_Numbers.size(); ++i) {
        // Each spin box value is converted with static_cast<DWORD> into the model slot of the same
        // index.
        m_Model.m_Numbers[i] = static_cast<DWORD>(m_Numbers[i]->value());
    }
    for (std::size_t i = 0; i < m_Switches.size(); ++i) {
        m_Model.m_Switches[i] = m_Switches[i]->isChecked();
    }
}

bool CFilterPage::SheetModel::Apply(IConsolePrompt& prompt) {
    // The model receives both restart callbacks from the copied context. The sheet's answer is
    // read from Failed() after the call, not from a return value.
    m_Page.m_Model.Apply(prompt, m_Page.m_Context.RestartServer, m_Page.m_Context.RestartSpooler);
    return !m_Page.m_Model.Failed();  // the page stays open on a value that was not stored
}

// The prompt, model and dialog are locals, so they are destroyed in reverse order. The dialog,
// whose callbacks hold the model and prompt by reference, goes first. The copied context gets this
// page as Parent, so the list window opens over the page.
void CFilterPage::OpenBlockingList(int category) {
    CMessageBoxPrompt prompt(this);
    CBlockingListModel model(m_Context.Database, prompt, category);
    ConsoleContext context = m_Context;
    context.Parent = this;
    auto dialog = MakeBlockingListDialog(model, context, prompt);
    // Populate must run before exec; otherwise the modal list would open empty.
    dialog->Populate();
    dialog->exec();
}

CBlockingEntryDialog::CBlockingEntryDialog(CBlockingEntryModel& model, QWidget* parent)
    : QDialog(parent), m_Model(model) {
    setWindowTitle(QStringLiteral("Blocking Data Entry/Modify"));
    setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Enter the IP/Email Address to be blocked"), this));
    m_pContent = new QLineEdit(ConsoleText(model.m_strContent), this);
    // The field is capped at the model's kMaxContentChars characters.
    m_pContent->setMaxLength(static_cast<int>(CBlockingEntryModel::kMaxContentChars));
    m_pContent->setAccessibleName(QStringLiteral("Enter the IP/Email Address to be blocked"));
    m_pContent->setMinimumWidth(300);
    layout->addWidget(m_pContent);
    AddEntryButtons(this, layout, QStringLiteral("OK"), [this] { Done(); });
}

void CBlockingEntryDialog::Done() {
    // When CheckStorableText refuses, the dialog stays open and the model keeps its old content.
    if (!CheckStorableText(this, m_Model.Prompt())) {
        return;
    }
    m_Model.m_strContent = StoredText(m_pContent->text());
    // The dialog closes only when the model's Done accepts the value. Otherwise the user can
    // correct the text and press OK again.
    if (m_Model.Done()) {
        accept();
    }
}

std::unique_ptr<CManagerDialog> MakeBlockingListDialog(CBlockingListModel& model,
                                                       const ConsoleContext& context,
                                                       IConsolePrompt& prompt) {
    auto dialog = std::make_unique<CManagerDialog>(model, context.Parent);
    CManagerDialog* window = dialog.get();
    // Add returns false on Cancel, so the manager skips its Refresh. On OK the entered content is
    // appended as a new row. The model and prompt are captured by reference and must outlive the
    // returned dialog. No m_OnApply is installed, so an APPLY button here would do nothing.
    dialog->m_OnAdd = [&model, &prompt, context, window] {
        CBlockingEntryModel entry(context.Database, prompt, CBlockingEntryModel::kAdd, model.Category());
        CBlockingEntryDialog editor(entry, window);
        if (editor.exec() != QDialog::Accepted) {
            return false;
        }
        model.List().AddItem(entry.m_strContent);
        return true;
    };
    // OnModify calls this only when Selected() is 0 or more. The row is rewritten with the new
    // content when the editor is accepted and with the old key otherwise, and its second column is
    // cleared. Returning true makes the manager redraw in both cases.
    dialog->m_OnModify = [&model, &prompt, context, window] {
        const int row = model.List().Selected();
        const std::string old = model.List().Row(row).Key;
        CBlockingEntryModel entry(context.Database, prompt, CBlockingEntryModel::kModify, model.Category(),
                                  old);
        CBlockingEntryDialog editor(entry, window);
        const bool stored = editor.exec() == QDialog::Accepted;
        model.List().SetRow(row, stored ? entry.m_strContent : old, std::string());
        return true;
    };
    return dialog;
}

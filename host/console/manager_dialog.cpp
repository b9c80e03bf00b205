// manager_dialog.cpp: the list manager window over its model.
#include "host/console/manager_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include "common/debug_log.h"
#include "host/core/host_log.h"

// The window is built from the model's layout. The search field always exists but is shown only
// when SearchLabel is non-empty. Buttons stack as ADD, optional MODIFY, DELETE, optional APPLY and
// CLOSE.
CManagerDialog::CManagerDialog(CManagerDialogModel& model, QWidget* parent)
    : QDialog(parent), m_Model(model) {
    const ManagerLayout& layout = model.Layout();
    setWindowTitle(ConsoleText(layout.Title));
    setAccessibleName(ConsoleText(layout.Title));
    setModal(true);

    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_pSearch = new QLineEdit(this);
    if (!layout.SearchLabel.empty()) {
        auto* label = new QLabel(ConsoleText(layout.SearchLabel), this);
        label->setBuddy(m_pSearch);
        m_pSearch->setAccessibleName(ConsoleText(layout.SearchLabel));
        left->addWidget(label);
        left->addWidget(m_pSearch);
    } else {
        m_pSearch->hide();
    }
    m_pList = new QTreeWidget(this);
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setAllColumnsShowFocus(true);
    m_pList->setAccessibleName(ConsoleText(layout.Title));
    QStringList headers;
    for (const auto& column : layout.Columns) {
        headers << ConsoleText(column.Title);
    }
    m_pList->setHeaderLabels(headers);
    for (std::size_t i = 0; i < layout.Columns.size(); ++i) {
        m_pList->setColumnWidth(static_cast<int>(i), layout.Columns[i].Width);
    }
    // Column widths come from the layout, and the last column takes any remaining width.
    m_pList->header()->setStretchLastSection(true);
    left->addWidget(m_pList);
    outer->addLayout(left, 1);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(AddButton("ADD", layout.AddTip));
    if (layout.HasModify) {
        buttons->addWidget(AddButton("MODIFY", layout.ModifyTip));
    }
    buttons->addWidget(AddButton("DELETE", layout.DeleteTip));
    if (layout.HasApply) {
        buttons->addWidget(AddButton("APPLY", layout.ApplyTip));
    }
    buttons->addWidget(AddButton("CLOSE", layout.CloseTip));
    buttons->addStretch(1);
    outer->addLayout(buttons);

    connect(m_pSearch, &QLineEdit::textChanged, this, &CManagerDialog::OnSearch);
    connect(m_pList, &QTreeWidget::itemSelectionChanged, this, &CManagerDialog::OnSelectionChanged);
    connect(Button("ADD"), &QPushButton::clicked, this, &CManagerDialog::OnAdd);
    // Button returns null for an optional button the layout left out, so MODIFY and APPLY are
    // connected only when present. Button captions double as object names and must be unique.
    if (QPushButton* modify = Button("MODIFY")) {
        connect(modify, &QPushButton::clicked, this, &CManagerDialog::OnModify);
    }
    connect(Button("DELETE"), &QPushButton::clicked, this, &CManagerDialog::OnDelete);
    if (QPushButton* apply = Button("APPLY")) {
        // APPLY calls m_OnApply only when it is set, and the list is not redrawn afterwards.
        connect(apply, &QPushButton::clicked, this, [this] {
            if (m_OnApply) {
                m_OnApply();
            }
        });
    }
    connect(Button("CLOSE"), &QPushButton::clicked, this, &QDialog::reject);
    resize(520, 340);
}

QPushButton* CManagerDialog::AddButton(const char* caption, const std::string& tip) {
    auto* button = new QPushButton(QString::fromLatin1(caption), this);
    button->setObjectName(QString::fromLatin1(caption));
    button->setAccessibleName(QString::fromLatin1(caption));
    // With auto-default off, pressing Enter in the search field does not press one of these
    // buttons.
    button->setAutoDefault(false);
    if (!tip.empty()) {
        button->setToolTip(ConsoleText(tip));
    }
    m_Buttons.push_back(button);
    return button;
}

QPushButton* CManagerDialog::Button(const char* caption) {
    for (QPushButton* button : m_Buttons) {
        if (button->objectName() == QLatin1String(caption)) {
            return button;
        }
    }
    return nullptr;
}

// The model list is cleared before PopulateList, so repeated calls do not duplicate rows. Trace
// lines are written only when the layout's AddItemTrace is non-empty.
void CManagerDialog::Populate() {
    const bool traced = !m_Model.Layout().AddItemTrace.empty();
    if (traced) {
        HostDebugLog().Write("after CDialog::OnInitDialog();");
        HostDebugLog().Write("make a call of populatelist");
    }
    m_Model.List().Clear();
    m_Model.PopulateList();
    if (traced) {
        HostDebugLog().Write("after  successfully return of populatelist()");
    }
    Refresh();
}

// Every item is rebuilt from the model's rows. m_bRefreshing stops clear() and setSelected from
// firing OnSelectionChanged, which would reset the model's selection to -1. The model's Selected()
// is taken as a row index into the tree.
void CManagerDialog::Refresh() {
    m_bRefreshing = true;
    m_pList->clear();
    const CManagerList& list = m_Model.List();
    const std::size_t columns = m_Model.Layout().Columns.size();
    for (const ManagerRow& row : list.Rows()) {
        QStringList cells{ConsoleText(row.Key)};
        // Row 1 carries Second and Third. With two columns only Key and Second are shown.
        if (columns > 1) {
            cells << ConsoleText(row.Second);
        }
        if (columns > 2) {
            cells << ConsoleText(row.Third);
        }
        m_pList->addTopLevelItem(new QTreeWidgetItem(cells));
    }
    if (list.Selected() >= 0) {
        m_pList->topLevelItem(list.Selected())->setSelected(true);
    }
    m_bRefreshing = false;
}

void CManagerDialog::OnSearch(const QString& text) {
    // The model's Search decides the selection. Refresh then only mirrors it.
    m_Model.List().Search(StoredText(text));
    Refresh();
}

void CManagerDialog::OnSelectionChanged() {
    if (m_bRefreshing) {
        return;
    }
    const auto selected = m_pList->selectedItems();
    // The tree selection becomes a row index, or -1 when nothing is selected.
    m_Model.List().Select(selected.isEmpty() ? -1 : m_pList->indexOfTopLevelItem(selected.front()));
}

void CManagerDialog::OnAdd() {
    // Redraws only when the add callback reports a change. A Cancel leaves the list as it was.
    if (m_OnAdd && m_OnAdd()) {
        Refresh();
    }
    if (m_Model.Layout().FocusSearchAfterAdd && m_pSearch->isVisible()) {
        m_pSearch->setFocus();
    }
}

void CManagerDialog::OnModify() {
    // A click with no selected row is ignored, so m_OnModify always receives a valid row.
    if (m_Model.List().Selected() < 0) {
        return;
    }
    if (m_OnModify && m_OnModify()) {
        Refresh();
    }
    if (m_pSearch->isVisible()) {
        m_pSearch->setFocus();
    }
}

void CManagerDialog::OnDelete() {
    // The model's Delete asks for confirmation through its prompt, as the tests show. The list is
    // redrawn only when Delete returns true.
    if (m_Model.Delete()) {
        Refresh();
    }
}

// OK is the default button, so Enter runs `done`, which decides whether the dialog closes. Cancel
// rejects. Both connections use the dialog as context and end with it.
void AddEntryButtons(QDialog* dialog, QVBoxLayout* layout, const QString& caption,
                     const std::function<void()>& done) {
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(caption, dialog);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    ok->setDefault(true);
    ok->setAccessibleName(caption);
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, dialog, done);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

// service_access_manager_dialog.cpp: the service grants' windows.
#include "host/console/service_access_manager_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "host/console/console_managers.h"

// The constructor builds the widgets, then calls Load and fills them, so opening this dialog reads
// the database. Rows go into the tree in m_Numbers order, and Done relies on that order when it
// copies row i into m_Checked[i].
CAddUserAccessDialog::CAddUserAccessDialog(CAddUserAccessModel& model, QWidget* parent)
    : QDialog(parent), m_Model(model) {
    setWindowTitle(QStringLiteral("Add User Service Access"));
    setAccessibleName(windowTitle());
    auto* grid = new QGridLayout(this);
    m_pService = new QComboBox(this);
    // The combo box can be edited, but with NoInsert typed text never becomes an item. Done treats
    // text that matches no item as no service at all.
    m_pService->setEditable(true);
    m_pService->setInsertPolicy(QComboBox::NoInsert);
    m_pService->setAccessibleName(QStringLiteral("Service Keyword"));
    m_pNumbers = new QTreeWidget(this);
    m_pNumbers->setRootIsDecorated(false);
    m_pNumbers->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pNumbers->setHeaderLabels({QStringLiteral("User Mobile")});
    m_pNumbers->setColumnWidth(0, 250);
    m_pNumbers->setAccessibleName(QStringLiteral("User Mobile"));
    grid->addWidget(new QLabel(QStringLiteral("User Mobile"), this), 0, 0);
    grid->addWidget(m_pNumbers, 1, 0, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("Service Keyword"), this), 0, 1);
    grid->addWidget(m_pService, 1, 1);
    auto* all = new QPushButton(QStringLiteral("Select &ALL"), this);
    auto* none = new QPushButton(QStringLiteral("Select &None"), this);
    auto* done = new QPushButton(QStringLiteral("DONE"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    done->setDefault(true);
    for (QPushButton* button : {all, none, done, cancel}) {
        button->setAccessibleName(button->text().remove(QLatin1Char('&')));
        // Only DONE takes the default role, so Enter presses DONE and never the button that has
        // focus.
        button->setAutoDefault(button == done);
    }
    grid->addWidget(all, 2, 1);
    grid->addWidget(none, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(done);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 4, 1, Qt::AlignBottom);
    // Stretching the last row keeps DONE and Cancel at the bottom while the rows above stay
    // compact.
    grid->setRowStretch(4, 1);

    model.Load();
    for (const std::string& number : model.m_Numbers) {
        auto* item = new QTreeWidgetItem(QStringList{ConsoleText(number)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        m_pNumbers->addTopLevelItem(item);
    }
    for (const std::string& service : model.m_Services) {
        m_pService->addItem(ConsoleText(service));
    }
    // No service is preselected, so the user has to pick or type one; an empty choice reaches the
    // model as "" and is refused there.
    m_pService->setCurrentIndex(-1);
    connect(all, &QPushButton::clicked, this, [this] { CheckAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { CheckAll(false); });
    connect(done, &QPushButton::clicked, this, &CAddUserAccessDialog::Done);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 360);
}

// Only the tick boxes change here. The model sees the ticks when Done copies them.
void CAddUserAccessDialog::CheckAll(bool checked) {
    for (int i = 0; i < m_pNumbers->topLevelItemCount(); ++i) {
        m_pNumbers->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
}

void CAddUserAccessDialog::Done() {
    for (int i = 0; i < m_pNumbers->topLevelItemCount(); ++i) {
        // Rows were added in m_Numbers order, and Load fills m_Checked with one entry per number,
        // so index i matches in both.
        m_Model.m_Checked[static_cast<std::size_t>(i)] =
            m_pNumbers->topLevelItem(i)->checkState(0) == Qt::Checked;
    }
    // Only text that equals an offered item counts. For example, "NEW" typed while "NEWS" is
    // offered gives -1, so the service becomes "" and the model refuses with its service message.
    // The stored value is taken from the matching item's text.
    const int index = m_pService->findText(m_pService->currentText(), Qt::MatchExactly);
    m_Model.m_strService = index >= 0 ? StoredText(m_pService->itemText(index)) : std::string();
    // The dialog closes only when the model stored the grants. After a refusal the model has
    // already spoken through the prompt, and the dialog stays open for a correction.
    if (m_Model.Done()) {
        accept();
    }
}

std::unique_ptr<CManagerDialog> MakeServiceAccessListDialog(CServiceAccessListModel& model,
                                                            const ConsoleContext& context,
                                                            IConsolePrompt& prompt) {
    auto dialog = std::make_unique<CManagerDialog>(model, context.Parent);
    CManagerDialog* window = dialog.get();
    // The handler holds the model and the prompt by reference and the window by pointer, so all of
    // them must outlive the list dialog. The context is copied.
    dialog->m_OnAdd = [&model, &prompt, context, window] {
        CAddUserAccessModel entry(context.Database, prompt);
        CAddUserAccessDialog editor(entry, window);
        if (editor.exec() != QDialog::Accepted) {
            return false;
        }
        // Only numbers in m_Granted reach the list, so numbers whose insert failed stay hidden.
        // The handler still returns true when nothing was granted.
        for (const std::string& number : entry.m_Granted) {
            model.List().AddItem(number, entry.m_strService);
        }
        return true;
    };
    return dialog;
}

void OpenServiceAccessList(const ConsoleContext& context) {
    CMessageBoxPrompt prompt(nullptr);
    CServiceAccessListModel model(context.Database, prompt);
    auto dialog = MakeServiceAccessListDialog(model, context, prompt);
    // The list is populated before exec, so it opens already filled.
    dialog->Populate();
    dialog->exec();
}

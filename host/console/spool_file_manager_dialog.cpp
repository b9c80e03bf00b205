// spool_file_manager_dialog.cpp: the spool folder file manager's window.
#include "host/console/spool_file_manager_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "host/console/console_managers.h"

// Both combo boxes get the same entries and start with nothing chosen, so the model's source and
// destination stay "" until the user picks from each.
CSpoolFileDialog::CSpoolFileDialog(CSpoolFileModel& model, QWidget* parent)
    : QDialog(parent), m_Model(model) {
    setWindowTitle(QStringLiteral("SMS"));
    setAccessibleName(QStringLiteral("SMS spool files"));
    auto* grid = new QGridLayout(this);
    m_pSource = new QComboBox(this);
    m_pSource->setAccessibleName(QStringLiteral("Select Source Directory"));
    m_pDestination = new QComboBox(this);
    m_pDestination->setAccessibleName(QStringLiteral("Select Destination Directory"));
    grid->addWidget(new QLabel(QStringLiteral("Select Source Directory"), this), 0, 0);
    grid->addWidget(m_pSource, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Select Destination Directory"), this), 0, 1);
    grid->addWidget(m_pDestination, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("File in Selected Source Directory"), this), 2, 0, 1, 2);
    m_pFiles = new QTreeWidget(this);
    m_pFiles->setRootIsDecorated(false);
    m_pFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pFiles->setHeaderLabels(
        {QStringLiteral("Files"), QStringLiteral("FileSize"), QStringLiteral("Last Modified")});
    m_pFiles->setColumnWidth(0, 250);
    m_pFiles->setColumnWidth(1, 150);
    m_pFiles->setColumnWidth(2, 150);
    m_pFiles->setAccessibleName(QStringLiteral("File in Selected Source Directory"));
    grid->addWidget(m_pFiles, 3, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    for (const char* caption : {"DELETE", "MOVE", "SELECT_ALL", "SELECT_NONE", "CLOSE"}) {
        auto* button = new QPushButton(QString::fromLatin1(caption), this);
        // The object name is set to the caption so that Button can find each button with
        // findChild.
        button->setObjectName(QString::fromLatin1(caption));
        button->setAccessibleName(QString::fromLatin1(caption));
        // None of these buttons becomes the default, so Enter never triggers DELETE or MOVE.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    grid->addLayout(buttons, 4, 0, 1, 2);

    model.Load();
    for (const std::string& entry : model.Entries()) {
        m_pSource->addItem(ConsoleText(entry));
        m_pDestination->addItem(ConsoleText(entry));
    }
    m_pSource->setCurrentIndex(-1);
    m_pDestination->setCurrentIndex(-1);
    // activated fires on every choice the user makes, even a repeat of the same item, and the
    // folder is read again each time.
    connect(m_pSource, &QComboBox::activated, this, [this](int index) {
        m_Model.ChooseSource(StoredText(m_pSource->itemText(index)));
        ShowFiles();
    });
    connect(m_pDestination, &QComboBox::activated, this,
            [this](int index) { m_Model.ChooseDestination(StoredText(m_pDestination->itemText(index))); });
    connect(Button("DELETE"), &QPushButton::clicked, this, [this] {
        // The ticks are copied into the model before it acts. The redraw afterwards shows the
        // refilled list even when the request was refused.
        TakeChecks();
        m_Model.Delete();
        ShowFiles();
    });
    connect(Button("MOVE"), &QPushButton::clicked, this, [this] {
        TakeChecks();
        m_Model.Move();
        ShowFiles();
    });
    connect(Button("SELECT_ALL"), &QPushButton::clicked, this, [this] {
        // The model changes first and the rows are then redrawn from it, so the widgets never hold
        // ticks the model lacks.
        m_Model.CheckAll(true);
        ShowFiles();
    });
    connect(Button("SELECT_NONE"), &QPushButton::clicked, this, [this] {
        m_Model.CheckAll(false);
        ShowFiles();
    });
    connect(Button("CLOSE"), &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 400);
}

// Returns nullptr when no button has that caption as its object name.
QPushButton* CSpoolFileDialog::Button(const QString& caption) {
    return findChild<QPushButton*>(caption);
}

void CSpoolFileDialog::TakeChecks() {
    // ShowFiles adds rows in m_Files order, so row i is file i. The loop stops at the shorter of
    // the two lists.
    for (int i = 0; i < m_pFiles->topLevelItemCount() && i < static_cast<int>(m_Model.m_Files.size()); ++i) {
        m_Model.m_Files[static_cast<std::size_t>(i)].Checked =
            m_pFiles->topLevelItem(i)->checkState(0) == Qt::Checked;
    }
}

// The rows are rebuilt from scratch, so each tick box mirrors its model row's Checked flag.
void CSpoolFileDialog::ShowFiles() {
    m_pFiles->clear();
    for (const SpoolFileRow& row : m_Model.m_Files) {
        auto* item = new QTreeWidgetItem(
            QStringList{ConsoleText(row.Name), ConsoleText(row.Size), ConsoleText(row.Modified)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, row.Checked ? Qt::Checked : Qt::Unchecked);
        m_pFiles->addTopLevelItem(item);
    }
}

void OpenSpoolFileManager(const ConsoleContext& context) {
    // The prompt and the model are locals that live until exec returns, which covers every use the
    // dialog makes of them.
    CMessageBoxPrompt prompt(nullptr);
    CSpoolFileModel model(prompt);
    CSpoolFileDialog dialog(model, context.Parent);
    dialog.exec();
}

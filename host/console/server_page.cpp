// server_page.cpp: the server page's four groups.
#include "host/console/server_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
// Captions are indexed by group in the order of CServerPageModel's Group enum (mail, web,
// multicast, poll), and each one also begins the last text passed to AddEdit and AddCheck for that
// group's controls.
constexpr const char* kServerCaptions[CServerPageModel::kGroupCount] = {"Mail Server", "Web Server",
                                                                        "Multicast Server", "Tolvarn Server"};
}

CServerPage::CServerPage(QWidget* parent) : CConfigPage(kTitle, parent) {
    auto* layout = new QGridLayout(this);
    for (int group = 0; group < CServerPageModel::kGroupCount; ++group) {
        const std::string caption = kServerCaptions[group];
        QGridLayout* grid = nullptr;
        QGroupBox* box = MakeGroup(caption, grid);
        Controls& controls = m_Controls[group];
        controls.Threads =
            AddEdit(grid, 0, "Simultaneous Connections", true, caption + " Simultaneous Connections");
        controls.Port = AddEdit(grid, 1, "Port", true, caption + " Port");
        controls.Active = AddCheck(grid, 2, "Activate on Startup", true, caption + " Activate on Startup");
        if (!CServerPageModel::HasPort(group)) {
            // ShowValues and TakeValues skip the poll group's Port, so this fixed "0" is never
            // overwritten on screen or read back into the model.
            controls.Port->setText(QStringLiteral("0"));  // shown only; the poll server has no port here
            controls.Port->setEnabled(false);
        }
        // Two boxes per row: group 0 goes to (0,0), 1 to (0,1), 2 to (1,0) and the poll group 3 to
        // (1,1).
        layout->addWidget(box, group / 2, group % 2);
    }
    // Rows 0 and 1 hold the boxes, so stretching the empty row 2 keeps them packed at the top.
    layout->setRowStretch(2, 1);
}

void CServerPage::ShowValues() {
    for (int group = 0; group < CServerPageModel::kGroupCount; ++group) {
        const ServerGroupValues& values = m_Model.m_Groups[group];
        m_Controls[group].Threads->setText(ConsoleText(values.Threads));
        if (CServerPageModel::HasPort(group)) {
            m_Controls[group].Port->setText(ConsoleText(values.Port));
        }
        m_Controls[group].Active->setChecked(values.Active);
    }
}

// Text is copied exactly as typed; range checks happen only in CServerPageModel::Apply.
void CServerPage::TakeValues() {
    for (int group = 0; group < CServerPageModel::kGroupCount; ++group) {
        ServerGroupValues& values = m_Model.m_Groups[group];
        values.Threads = StoredText(m_Controls[group].Threads->text());
        if (CServerPageModel::HasPort(group)) {
            values.Port = StoredText(m_Controls[group].Port->text());
        }
        values.Active = m_Controls[group].Active->isChecked();
    }
}

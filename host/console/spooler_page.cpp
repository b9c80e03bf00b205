// spooler_page.cpp: the spooler page's four groups.
#include "host/console/spooler_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>

namespace {
// Captions are indexed by group number, in the order of the model's m_Groups.
constexpr const char* kSpoolerCaptions[CSpoolerPageModel::kGroupCount] = {
    "SMS Spool Processor", "Mail Spool Processor", "Error Spool Processor", "SMS Request Processor"};
}

CSpoolerPage::CSpoolerPage(QWidget* parent) : CConfigPage(kTitle, parent) {
    auto* layout = new QGridLayout(this);
    for (int group = 0; group < CSpoolerPageModel::kGroupCount; ++group) {
        const std::string caption = kSpoolerCaptions[group];
        QGridLayout* grid = nullptr;
        QGroupBox* box = MakeGroup(caption, grid);
        m_Controls[group].Threads =
            AddEdit(grid, 0, "Processing Threads", true, caption + " Processing Threads");
        m_Controls[group].Active =
            AddCheck(grid, 1, "Activate on Startup", true, caption + " Activate on Startup");
        // Two groups fit in each row, so group/2 gives the row and group%2 the column: groups 0
        // and 1 share row 0, and groups 2 and 3 share row 1.
        layout->addWidget(box, group / 2, group % 2);
    }
    // Stretching the empty row 2 keeps the four boxes at the top.
    layout->setRowStretch(2, 1);
}

void CSpoolerPage::ShowValues() {
    for (int group = 0; group < CSpoolerPageModel::kGroupCount; ++group) {
        m_Controls[group].Threads->setText(ConsoleText(m_Model.m_Groups[group].Threads));
        m_Controls[group].Active->setChecked(m_Model.m_Groups[group].Active);
    }
    // The SMS threads field is enabled only when the model allows it to be edited.
    m_Controls[CSpoolerPageModel::kSms].Threads->setEnabled(m_Model.SmsThreadsEditable());
}

void CSpoolerPage::TakeValues() {
    for (int group = 0; group < CSpoolerPageModel::kGroupCount; ++group) {
        // All four groups are copied back from the widgets, whether or not their fields were
        // enabled.
        m_Model.m_Groups[group].Threads = StoredText(m_Controls[group].Threads->text());
        m_Model.m_Groups[group].Active = m_Controls[group].Active->isChecked();
    }
}

// priority_range_dialog.cpp: the spool's priority range and its folders.
#include "host/console/priority_range_dialog.h"

#include <sys/stat.h>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>

#include "common/debug_log.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "host/core/host_log.h"
#include "platform/format.h"

// Checks both bounds and reads the spool root from the MessageServer key. It then makes one folder
// per priority from minimum to maximum inclusive, and writes the two values only after every
// folder exists. With 0 and 3, it handles root/0 through root/3.
bool CPriorityRangeModel::Apply() {
    namespace L = RegistryLayout;
    // kMinLow and kMinHigh are both 0, so the minimum is accepted only when it is 0.
    if (m_nMinimum < kMinLow || m_nMinimum > kMinHigh) {
        m_Prompt.Tell("", Format("Please enter an integer between %d and %d.", kMinLow, kMinHigh));
        return false;
    }
    if (m_nMaximum < kMaxLow || m_nMaximum > kMaxHigh) {
        m_Prompt.Tell("", Format("Please enter an integer between %d and %d.", kMaxLow, kMaxHigh));
        return false;
    }
    // A missing key or an empty folder value returns false without any message.
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey(L::kServersKeyPath) || !key.OpenSubKey(L::Servers::kMessageServer)) {
        return false;
    }
    const std::string root = key.QueryStringValue(L::Servers::kMessageFolder);
    if (root.empty()) {
        return false;
    }
    // An existing directory is skipped, so Apply can run again over a range it only partly
    // created.
    for (std::int32_t p = m_nMinimum; p <= m_nMaximum; ++p) {
        const std::string folder = Format("%s/%d", root.c_str(), p);
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            HostDebugLog().Write("\n Directory already exist");
            continue;
        }
        // mkdir's mode is reduced by the process umask, so chmod then sets 0750 (owner all, group
        // read and search) exactly. Folders made before a failure are left in place, and no value
        // is written.
        if (::mkdir(folder.c_str(), 0750) != 0 || ::chmod(folder.c_str(), 0750) != 0) {
            HostDebugLog().Write("\n Can not Create Directory " + folder);
            return false;
        }
    }
    // The result is read from the key's last error after both writes.
    key.SetDWORDValue(L::Servers::kMinPriority, static_cast<DWORD>(m_nMinimum));
    key.SetDWORDValue(L::Servers::kMaxPriority, static_cast<DWORD>(m_nMaximum));
    return key.GetLastError() == kRegistrySuccess;
}

// The spin boxes take the model's ranges, so values outside them cannot be entered here. Apply's
// own checks cover code that sets the model directly.
CPriorityRangeDialog::CPriorityRangeDialog(CPriorityRangeModel& model, QWidget* parent)
    : QDialog(parent), m_Model(model) {
    setWindowTitle(QStringLiteral("Dialog"));
    setAccessibleName(QStringLiteral("Priority range"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_pMinimum = new QSpinBox(this);
    m_pMinimum->setRange(CPriorityRangeModel::kMinLow, CPriorityRangeModel::kMinHigh);
    m_pMinimum->setAccessibleName(QStringLiteral("Minimum Priority"));
    m_pMaximum = new QSpinBox(this);
    m_pMaximum->setRange(CPriorityRangeModel::kMaxLow, CPriorityRangeModel::kMaxHigh);
    m_pMaximum->setAccessibleName(QStringLiteral("Maximum Priority"));
    form->addRow(QStringLiteral("Minimum Priority"), m_pMinimum);
    form->addRow(QStringLiteral("Maximum Priority"), m_pMaximum);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto* apply = new QPushButton(QStringLiteral("Apply"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    for (QPushButton* button : {apply, ok, cancel}) {
        button->setAccessibleName(button->text());
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    m_pMinimum->setValue(model.m_nMinimum);
    m_pMaximum->setValue(model.m_nMaximum);
    // Both Apply and OK call this first, so the model holds the shown values before it is used.
    auto take = [this] {
        m_Model.m_nMinimum = m_pMinimum->value();
        m_Model.m_nMaximum = m_pMaximum->value();
    };
    connect(apply, &QPushButton::clicked, this, [this, take] {
        take();
        m_Model.Apply();
    });
    // OK copies the values and closes without calling Apply, so OK alone writes nothing.
    connect(ok, &QPushButton::clicked, this, [this, take] {
        take();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

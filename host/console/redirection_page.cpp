// redirection_page.cpp: the redirection address pages.
#include "host/console/redirection_page.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include <map>

#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "host/console/console_prompt.h"

namespace {

namespace U = RegistryLayout::Urls;

}  // namespace

// Any page number other than 1 gives the four chat fields. m_Values then gets one empty string per
// field, so index i of m_Values matches index i of m_Fields.
CRedirectionPageModel::CRedirectionPageModel(int page) : m_nPage(page) {
    if (page == 1) {
        m_Fields = {{"Web Text Pages", "Successful", U::kWebSMSSent},
                    {"Web Text Pages", "Error", U::kWebSMSError},
                    {"Web Text Pages", "Filtered", U::kWebSMSFilter},
                    {"Notification Registration Pages", "Successful", U::kRegistrationDone},
                    {"Notification Registration Pages", "Error", U::kRegistrationError}};
    } else {
        m_Fields = {{"Chat Pages", "Error", U::kWebChatError},
                    {"Chat Pages", "Cancelled", U::kWebChatCancelled},
                    {"Chat Pages", "Denied", U::kWebChatDenied},
                    {"Chat Pages", "Completed", U::kWebChatCompleted}};
    }
    m_Values.assign(m_Fields.size(), std::string());
}

std::string CRedirectionPageModel::Title() const {
    return m_nPage == 1 ? "Redirection URLs" : "Redirection URLs (2)";
}

// If either key fails to open, Load returns early and m_Values keeps its current contents.
void CRedirectionPageModel::Load() {
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey(RegistryLayout::kRoot) || !key.OpenSubKey(U::kKey)) {
        return;
    }
    for (std::size_t i = 0; i < m_Fields.size(); ++i) {
        m_Values[i] = key.QueryStringValue(m_Fields[i].Value);
    }
}

// Opens the root with an empty path and creates the whole subkey path below it, so Apply also
// works when System\Urls does not exist yet. The redirection test relies on this.
bool CRedirectionPageModel::Apply() {
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey("")) {
        return false;
    }
    key.CreateSubKey(std::string(RegistryLayout::kRoot) + "\\" + U::kKey);
    if (key.GetLastError() != kRegistrySuccess) {
        return false;
    }
    bool ok = true;
    // Every value is written even after a failed one. ok turns false at the first failed write and
    // stays false.
    for (std::size_t i = 0; i < m_Fields.size(); ++i) {
        key.SetStringValue(m_Fields[i].Value, m_Values[i]);
        ok = ok && key.GetLastError() == kRegistrySuccess;
    }
    return ok;
}

CRedirectionPage::CRedirectionPage(CRedirectionPageModel& model, QWidget* parent)
    : QWidget(parent), m_Model(model) {
    setAccessibleName(ConsoleText(model.Title()));
    setWindowTitle(accessibleName());
    auto* layout = new QVBoxLayout(this);
    // The map is keyed on the group name, so fields that share a group go into one box. Boxes
    // appear in the order of each group's first field.
    std::map<std::string, QFormLayout*> groups;
    // Load runs before the edits are built, so they start with the stored values.
    model.Load();
    for (std::size_t i = 0; i < model.Fields().size(); ++i) {
        const RedirectionField& field = model.Fields()[i];
        auto found = groups.find(field.Group);
        if (found == groups.end()) {
            auto* box = new QGroupBox(QString::fromLatin1(field.Group), this);
            auto* form = new QFormLayout(box);
            layout->addWidget(box);
            found = groups.emplace(field.Group, form).first;
        }
        auto* edit = new QLineEdit(ConsoleText(model.m_Values[i]), this);
        edit->setAccessibleName(QString::fromLatin1(field.Group) + " " + QString::fromLatin1(field.Label));
        edit->setMinimumWidth(300);
        found->second->addRow(QString::fromLatin1(field.Label), edit);
        // Only textEdited reports a change. Qt emits it for user edits, not for setText, so
        // filling a field from code does not mark the page modified.
        connect(edit, &QLineEdit::textEdited, this, [this] {
            if (m_OnModified) {
                m_OnModified();
            }
        });
        m_Edits.push_back(edit);
    }
    layout->addStretch(1);
}

// m_Edits was filled in field order, so edit i writes value i.
bool CRedirectionPage::OnApply() {
    for (std::size_t i = 0; i < m_Edits.size(); ++i) {
        m_Model.m_Values[i] = StoredText(m_Edits[i]->text());
    }
    return m_Model.Apply();
}

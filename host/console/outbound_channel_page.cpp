// outbound_channel_page.cpp: the outbound channel page: the always-shown fields, the four channel
// groups and the database group, which replaces them for "DATABASE".
#include "host/console/outbound_channel_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace {

using M = COutboundChannelPageModel;

constexpr CDatabaseGroup::Control kOutboundDbControls[] = {
    {M::kDbDatabase, "Database Name", "Database Name"},
    {M::kDbServer, "Server Name", "Server Name"},
    {M::kDbDriver, "Driver Name", "Driver Name"},
    {M::kDbUid, "User Name", "User Name"},
    {M::kDbPwd, "Password", "Database Password"},
    {M::kDbTable, "Table Name", "Table Name"},
    {M::kDbIndex, "Index Coln Name", "Index Coln Name"},
    {M::kDbMobile, "MobileNo Coln Name", "MobileNo Coln Name"},
    {M::kDbMessage, "Message Coln Name", "Message Coln Name"},
    {M::kDbSMSType, "SMSMessage Type", "SMSMessage Type"},
    {M::kDbStatus, "Status Coln Name", "Status Coln Name"},
    {M::kDbStoredTime, "StoredTime Coln", "StoredTime Coln"},
    {M::kDbPriority, "Priority Coln", "Priority Coln"},
};

}  // namespace

COutboundChannelPage::COutboundChannelPage(QWidget* parent) : CChannelPage(kTitle, m_Model, parent) {
    auto* layout = new QGridLayout(this);
    auto* top = new QGridLayout;
    m_pMSISDN = AddEdit(top, 0, "MSISDN Number");
    AddProtocolChoice(top, 0, 2);
    m_pHighPriority = AddEdit(top, 1, "High Priority");
    // Low Priority shares row 1 with High Priority and sits in column 2, the same column as the
    // protocol choice above it.
    m_pLowPriority = AddEdit(top, 1, "Low Priority", true, std::string(), 2);
    layout->addLayout(top, 0, 0, 1, 2);

    layout->addWidget(MakeSmscGroup(), 1, 0);

    QGridLayout* grid = nullptr;
    // MakeUserGroup sets grid to the user group's layout, so Sender Id lands in row 2 of that
    // group.
    MakeUserGroup(grid);
    m_pSenderId = AddEdit(grid, 2, "Sender Id", false);
    layout->addWidget(m_pUser, 1, 1);

    // grid is reassigned to each new group's layout, so the AddEdit calls after it fill that
    // group.
    m_pGroupSms = MakeGroup("GroupSMS Configuration", grid);
    m_pGroupCount = AddEdit(grid, 0, "GroupSMS Count");
    m_pGroupDelay = AddEdit(grid, 1, "Intermediate Delay");
    grid->addWidget(new QLabel(QStringLiteral("In Seconds")), 1, 2);
    layout->addWidget(m_pGroupSms, 2, 0);

    m_pWeb = MakeGroup("BSNL Configuration", grid);
    m_pWebSite = AddEdit(grid, 0, "Website Name", false);
    m_pWebUser = AddEdit(grid, 1, "User Id", false, "Website User Id");
    m_pWebPassword = AddEdit(grid, 2, "Password", false, "Website Password");
    // The init-captures copy the pointer and the message, because structured bindings cannot be
    // captured by name before C++20.
    for (const auto& [edit, message] :
         {std::pair{m_pWebSite, "Please enter Website name"}, std::pair{m_pWebUser, "Please enter UserId"},
          std::pair{m_pWebPassword, "Please enter Password"}}) {
        // textEdited fires only for the user's edits, not for setText, so showing stored values
        // never triggers the empty-field message.
        connect(edit, &QLineEdit::textEdited, this,
                [this, edit = edit, message = message] { OnWebFieldEdited(edit, message); });
    }
    m_pWebPassword->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_pWeb, 2, 1);

    AddDatabaseGroup(m_Db, "DATABASE Configuration", "Default Vantrell DSN", kOutboundDbControls, M::kDbPwd);
    layout->addWidget(m_Db.Box, 3, 0, 1, 2);
    layout->setRowStretch(4, 1);
}

void COutboundChannelPage::OnWebFieldEdited(QLineEdit* edit, const char* empty_message) {
    // The values are taken first so the model holds the text just typed. A non-empty field marks
    // the page modified. An emptied field shows its message, when a prompt exists, and clears the
    // modified mark.
    TakeValues();
    if (!edit->text().isEmpty()) {
        SetModified();
        return;
    }
    if (Prompt() != nullptr) {
        Prompt()->Tell(kConsoleProgramName, empty_message);
    }
    SetModified(false);
}

// Both ShowValues and TakeValues use this one list, so each edit and its model string are paired
// in one place.
std::vector<CConfigPage::EditValue> COutboundChannelPage::OwnEdits() {
    return {{m_pMSISDN, &m_Model.m_strMSISDN},
            {m_pLowPriority, &m_Model.m_strLowPriority},
            {m_pHighPriority, &m_Model.m_strHighPriority},
            {m_pSenderId, &m_Model.m_strSenderId},
            {m_pGroupCount, &m_Model.m_strGroupCount},
            {m_pGroupDelay, &m_Model.m_strGroupDelay},
            {m_pWebSite, &m_Model.m_strWebSite},
            {m_pWebUser, &m_Model.m_strWebUser},
            {m_pWebPassword, &m_Model.m_strWebPassword}};
}

// When "DATABASE" is chosen, the database group replaces the SMSC, user, GroupSMS and web groups.
// A web portal enables the three website fields and disables the address, login and password
// fields.
void COutboundChannelPage::UpdateStates() {
    const bool database = m_Model.ShowsDatabase();
    m_Db.Box->setVisible(database);
    for (QGroupBox* group : {m_pSmsc, m_pUser, m_pGroupSms, m_pWeb}) {
        group->setVisible(!database);
    }
    const bool web = m_Model.IsWebPortal();
    for (QLineEdit* edit : {m_pWebSite, m_pWebUser, m_pWebPassword}) {
        edit->setEnabled(web);
    }
    for (QLineEdit* edit : {m_pAddress, m_pLogin, m_pPassword}) {
        edit->setEnabled(!web);
    }
    m_pSenderId->setEnabled(m_Model.SenderIdSupported());
    m_Db.UpdateEnabled();
    // The label reads "SystemType" only when the protocol is exactly "SMPP".
    m_pParamsLabel->setText(m_Model.m_strProtocol == "SMPP" ? QStringLiteral("SystemType")
                                                            : QStringLiteral("Parameters (if any)"));
}

void COutboundChannelPage::ShowValues() {
    // Channel values are shown first, with the protocol matched by its start, then the page's own
    // edits. The enable states come last.
    ShowChannelValues(ProtocolMatch::kStartsWith);
    ShowEdits(OwnEdits());
    UpdateStates();
}

void COutboundChannelPage::TakeValues() {
    // The shared channel fields are taken before the page's own edits.
    TakeChannelValues();
    TakeEdits(OwnEdits());
}

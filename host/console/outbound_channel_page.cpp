// outbound_channel_page.cpp: the outbound channel page: the always-shown fields, the four channel
// groups and the database group, which replaces them for "DATABASE".
#include "host/console/outbound_channel_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "host/console/channel_protocol_box.h"

namespace {

using M = COutboundChannelPageModel;

constexpr CDatabaseGroup::Control kDbControls[] = {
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

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

COutboundChannelPage::COutboundChannelPage(QWidget* parent) : CConfigPage(kTitle, parent) {
    auto* layout = new QGridLayout(this);
    auto* top = new QGridLayout;
    m_pMSISDN = AddEdit(top, 0, "MSISDN Number");
    m_pProtocol = AddProtocolBox(top, 0, 2);
    m_pHighPriority = AddEdit(top, 1, "High Priority");
    m_pLowPriority = AddEdit(top, 1, "Low Priority", true, std::string(), 2);
    layout->addLayout(top, 0, 0, 1, 2);

    QGridLayout* grid = nullptr;
    m_pSmsc = MakeGroup("SMSC Configuration", grid);
    m_pAddress = AddEdit(grid, 0, "Address (IP or Phone)");
    m_pPort = AddEdit(grid, 1, "Port");
    m_pParams = AddEdit(grid, 2, "Parameters (if any)");
    m_pParamsLabel = m_pLastLabel;
    m_pMsgSize = AddEdit(grid, 3, "Message Size");
    layout->addWidget(m_pSmsc, 1, 0);

    m_pUser = MakeGroup("User Settings", grid);
    m_pLogin = AddEdit(grid, 0, "Login Id");
    m_pPassword = AddEdit(grid, 1, "Password");
    m_pPassword->setEchoMode(QLineEdit::Password);
    m_pSenderId = AddEdit(grid, 2, "Sender Id", false);
    layout->addWidget(m_pUser, 1, 1);

    m_pGroupSms = MakeGroup("GroupSMS Configuration", grid);
    m_pGroupCount = AddEdit(grid, 0, "GroupSMS Count");
    m_pGroupDelay = AddEdit(grid, 1, "Intermediate Delay");
    grid->addWidget(new QLabel(QStringLiteral("In Seconds")), 1, 2);
    layout->addWidget(m_pGroupSms, 2, 0);

    m_pWeb = MakeGroup("BSNL Configuration", grid);
    m_pWebSite = AddEdit(grid, 0, "Website Name", false);
    m_pWebUser = AddEdit(grid, 1, "User Id", false, "Website User Id");
    m_pWebPassword = AddEdit(grid, 2, "Password", false, "Website Password");
    for (const auto& [edit, message] :
         {std::pair{m_pWebSite, "Please enter Website name"}, std::pair{m_pWebUser, "Please enter UserId"},
          std::pair{m_pWebPassword, "Please enter Password"}}) {
        connect(edit, &QLineEdit::textEdited, this,
                [this, edit = edit, message = message] { OnWebFieldEdited(edit, message); });
    }
    m_pWebPassword->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_pWeb, 2, 1);

    AddDatabaseGroup(m_Db, "DATABASE Configuration", "Default Vantrell DSN", kDbControls, M::kDbPwd);
    layout->addWidget(m_Db.Box, 3, 0, 1, 2);
    layout->setRowStretch(4, 1);

    connect(m_pProtocol, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnProtocolChosen(i); });
}

void COutboundChannelPage::OnProtocolChosen(int index) {
    TakeValues();
    m_Model.ChooseProtocol(m_pProtocol->itemText(index).toStdString());
    m_bShowing = true;
    ShowValues();
    m_bShowing = false;
}

void COutboundChannelPage::OnWebFieldEdited(QLineEdit* edit, const char* empty_message) {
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
    m_pParamsLabel->setText(m_Model.m_strProtocol == "SMPP" ? QStringLiteral("SystemType")
                                                            : QStringLiteral("Parameters (if any)"));
}

void COutboundChannelPage::ShowValues() {
    ShowProtocols(m_pProtocol, m_Model.m_Protocols, m_Model.m_strProtocol, ProtocolMatch::kStartsWith);
    m_pMSISDN->setText(Q(m_Model.m_strMSISDN));
    m_pLowPriority->setText(Q(m_Model.m_strLowPriority));
    m_pHighPriority->setText(Q(m_Model.m_strHighPriority));
    m_pAddress->setText(Q(m_Model.m_strAddress));
    m_pPort->setText(Q(m_Model.m_strPort));
    m_pParams->setText(Q(m_Model.m_strParams));
    m_pMsgSize->setText(Q(m_Model.m_strMsgSize));
    m_pLogin->setText(Q(m_Model.m_strLogin));
    m_pPassword->setText(Q(m_Model.m_strPassword));
    m_pSenderId->setText(Q(m_Model.m_strSenderId));
    m_pGroupCount->setText(Q(m_Model.m_strGroupCount));
    m_pGroupDelay->setText(Q(m_Model.m_strGroupDelay));
    m_pWebSite->setText(Q(m_Model.m_strWebSite));
    m_pWebUser->setText(Q(m_Model.m_strWebUser));
    m_pWebPassword->setText(Q(m_Model.m_strWebPassword));
    m_Db.Show(m_Model.m_bDbDefault, m_Model.m_DbFields);
    UpdateStates();
}

void COutboundChannelPage::TakeValues() {
    m_Model.m_strProtocol = m_pProtocol->currentText().toStdString();
    m_Model.m_strMSISDN = m_pMSISDN->text().toStdString();
    m_Model.m_strLowPriority = m_pLowPriority->text().toStdString();
    m_Model.m_strHighPriority = m_pHighPriority->text().toStdString();
    m_Model.m_strAddress = m_pAddress->text().toStdString();
    m_Model.m_strPort = m_pPort->text().toStdString();
    m_Model.m_strParams = m_pParams->text().toStdString();
    m_Model.m_strMsgSize = m_pMsgSize->text().toStdString();
    m_Model.m_strLogin = m_pLogin->text().toStdString();
    m_Model.m_strPassword = m_pPassword->text().toStdString();
    m_Model.m_strSenderId = m_pSenderId->text().toStdString();
    m_Model.m_strGroupCount = m_pGroupCount->text().toStdString();
    m_Model.m_strGroupDelay = m_pGroupDelay->text().toStdString();
    m_Model.m_strWebSite = m_pWebSite->text().toStdString();
    m_Model.m_strWebUser = m_pWebUser->text().toStdString();
    m_Model.m_strWebPassword = m_pWebPassword->text().toStdString();
    m_Db.Take(m_Model.m_bDbDefault, m_Model.m_DbFields);
}

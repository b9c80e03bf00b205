// poll_settings_page.cpp: the poll settings page: the protocol list and three groups, the database
// group shown for "DATABASE" and the other two for every other protocol.
#include "host/console/poll_settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "host/console/channel_protocol_box.h"

namespace {

// Labels as the dialog shows them, in the dialog's order.
constexpr CDatabaseGroup::Control kDbControls[] = {
    {CPollSettingsPageModel::kDbDatabase, "DatabaseName", "DatabaseName"},
    {CPollSettingsPageModel::kDbServer, "ServerName", "ServerName"},
    {CPollSettingsPageModel::kDbDriver, "DriverName", "DriverName"},
    {CPollSettingsPageModel::kDbUid, "UserName", "UserName"},
    {CPollSettingsPageModel::kDbPwd, "Password", "Database Password"},
    {CPollSettingsPageModel::kDbTable, "TableName", "TableName"},
    {CPollSettingsPageModel::kDbMobile, "MobileNo ColnName", "MobileNo ColnName"},
    {CPollSettingsPageModel::kDbMessage, "Message ColnName", "Message ColnName"},
    {CPollSettingsPageModel::kDbDate, "Date ColnName", "Date ColnName"},
    {CPollSettingsPageModel::kDbStatus, "Flag ColnName", "Flag ColnName"},
};

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

CPollSettingsPage::CPollSettingsPage(QWidget* parent) : CConfigPage(kTitle, parent) {
    auto* layout = new QGridLayout(this);
    m_pProtocol = AddProtocolBox(layout, 0, 0);

    QGridLayout* grid = nullptr;
    m_pSmsc = MakeGroup("SMSC Configuration", grid);
    m_pAddress = AddEdit(grid, 0, "Address (IP or Phone)");
    m_pPort = AddEdit(grid, 1, "Port");
    m_pParams = AddEdit(grid, 2, "Parameters (if any)");
    m_pMsgSize = AddEdit(grid, 3, "Message Size");
    layout->addWidget(m_pSmsc, 1, 0, 1, 2);

    m_pUser = MakeGroup("User Settings", grid);
    m_pLogin = AddEdit(grid, 0, "Login Id");
    m_pPassword = AddEdit(grid, 1, "Password");
    m_pPassword->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_pUser, 2, 0, 1, 2);

    AddDatabaseGroup(m_Db, "Database Configuration", "Default Vantrell Db", kDbControls,
                     CPollSettingsPageModel::kDbPwd);
    layout->addWidget(m_Db.Box, 3, 0, 1, 2);
    layout->setRowStretch(4, 1);

    connect(m_pProtocol, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnProtocolChosen(i); });
}

void CPollSettingsPage::OnProtocolChosen(int index) {
    TakeValues();
    m_Model.ChooseProtocol(m_pProtocol->itemText(index).toStdString());
    m_bShowing = true;
    ShowValues();
    m_bShowing = false;
}

void CPollSettingsPage::ShowValues() {
    ShowProtocols(m_pProtocol, m_Model.m_Protocols, m_Model.m_strProtocol, ProtocolMatch::kWhole);
    m_pAddress->setText(Q(m_Model.m_strAddress));
    m_pPort->setText(Q(m_Model.m_strPort));
    m_pParams->setText(Q(m_Model.m_strParams));
    m_pMsgSize->setText(Q(m_Model.m_strMsgSize));
    m_pLogin->setText(Q(m_Model.m_strLogin));
    m_pPassword->setText(Q(m_Model.m_strPassword));
    m_Db.Show(m_Model.m_bDbDefault, m_Model.m_DbFields);
    const bool database = m_Model.ShowsDatabase();
    m_Db.Box->setVisible(database);
    m_pSmsc->setVisible(!database);
    m_pUser->setVisible(!database);
}

void CPollSettingsPage::TakeValues() {
    m_Model.m_strProtocol = m_pProtocol->currentText().toStdString();
    m_Model.m_strAddress = m_pAddress->text().toStdString();
    m_Model.m_strPort = m_pPort->text().toStdString();
    m_Model.m_strParams = m_pParams->text().toStdString();
    m_Model.m_strMsgSize = m_pMsgSize->text().toStdString();
    m_Model.m_strLogin = m_pLogin->text().toStdString();
    m_Model.m_strPassword = m_pPassword->text().toStdString();
    m_Db.Take(m_Model.m_bDbDefault, m_Model.m_DbFields);
}

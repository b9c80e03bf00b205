// poll_settings_page.cpp: the poll settings page: the protocol list and three groups, the database
// group shown for "DATABASE" and the other two for every other protocol.
#include "host/console/poll_settings_page.h"

#include <QGridLayout>
#include <QGroupBox>

namespace {

// Labels as the dialog shows them, in the dialog's order.
constexpr CDatabaseGroup::Control kReceiverDbControls[] = {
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

}  // namespace

CPollSettingsPage::CPollSettingsPage(QWidget* parent) : CChannelPage(kTitle, m_Model, parent) {
    auto* layout = new QGridLayout(this);
    AddProtocolChoice(layout, 0, 0);
    layout->addWidget(MakeSmscGroup(), 1, 0, 1, 2);
    QGridLayout* grid = nullptr;
    layout->addWidget(MakeUserGroup(grid), 2, 0, 1, 2);

    AddDatabaseGroup(m_Db, "Database Configuration", "Default Vantrell Db", kReceiverDbControls,
                     CPollSettingsPageModel::kDbPwd);
    layout->addWidget(m_Db.Box, 3, 0, 1, 2);
    layout->setRowStretch(4, 1);
}

void CPollSettingsPage::ShowValues() {
    ShowChannelValues(ProtocolMatch::kWhole);
    const bool database = m_Model.ShowsDatabase();
    m_Db.Box->setVisible(database);
    m_pSmsc->setVisible(!database);
    m_pUser->setVisible(!database);
}

void CPollSettingsPage::TakeValues() {
    TakeChannelValues();
}

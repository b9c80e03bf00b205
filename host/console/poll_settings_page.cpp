// poll_settings_page.cpp: the poll settings page: the protocol list and three groups, the database
// group shown for "DATABASE" and the other two for every other protocol.
#include "host/console/poll_settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace {

struct DbControl {
    int Field;
    const char* Label;
    const char* Accessible;
};
// Labels as the dialog shows them, in the dialog's order.
constexpr DbControl kDbControls[] = {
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
    auto* protocol_label = new QLabel(QStringLiteral("SMS Protocol"));
    m_pProtocol = new QComboBox;
    m_pProtocol->setEditable(true);
    m_pProtocol->setAccessibleName(QStringLiteral("SMS Protocol"));
    protocol_label->setBuddy(m_pProtocol);
    layout->addWidget(protocol_label, 0, 0);
    layout->addWidget(m_pProtocol, 0, 1);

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

    m_pDatabase = MakeGroup("Database Configuration", grid);
    m_pDbDefault = AddCheck(grid, 0, "Default Vantrell Db", false, "Default Vantrell Db", 0, 4);
    int index = 0;
    for (const DbControl& control : kDbControls) {
        // The database fields do not mark the page changed.
        m_pDbFields[control.Field] =
            AddEdit(grid, 1 + index / 2, control.Label, false, control.Accessible, (index % 2) * 2);
        ++index;
    }
    m_pDbFields[CPollSettingsPageModel::kDbPwd]->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_pDatabase, 3, 0, 1, 2);
    layout->setRowStretch(4, 1);

    connect(m_pProtocol, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnProtocolChosen(i); });
    connect(m_pDbDefault, &QCheckBox::clicked, this, [this] { UpdateDatabaseEnabled(); });
}

void CPollSettingsPage::OnProtocolChosen(int index) {
    TakeValues();
    m_Model.ChooseProtocol(m_pProtocol->itemText(index).toStdString());
    m_bShowing = true;
    ShowValues();
    m_bShowing = false;
}

void CPollSettingsPage::UpdateDatabaseEnabled() {
    const bool own = !m_pDbDefault->isChecked();
    for (QLineEdit* edit : m_pDbFields) {
        edit->setEnabled(own);
    }
}

void CPollSettingsPage::ShowValues() {
    m_pProtocol->clear();
    for (const std::string& name : m_Model.m_Protocols) {
        m_pProtocol->addItem(Q(name));
    }
    const int found = m_pProtocol->findText(Q(m_Model.m_strProtocol), Qt::MatchFixedString);
    if (found >= 0) {
        m_pProtocol->setCurrentIndex(found);
    } else {
        m_pProtocol->setEditText(Q(m_Model.m_strProtocol));
    }
    m_pAddress->setText(Q(m_Model.m_strAddress));
    m_pPort->setText(Q(m_Model.m_strPort));
    m_pParams->setText(Q(m_Model.m_strParams));
    m_pMsgSize->setText(Q(m_Model.m_strMsgSize));
    m_pLogin->setText(Q(m_Model.m_strLogin));
    m_pPassword->setText(Q(m_Model.m_strPassword));
    m_pDbDefault->setChecked(m_Model.m_bDbDefault);
    for (int field = 0; field < CPollSettingsPageModel::kDbFieldCount; ++field) {
        m_pDbFields[field]->setText(Q(m_Model.m_DbFields[field]));
    }
    const bool database = m_Model.ShowsDatabase();
    m_pDatabase->setVisible(database);
    m_pSmsc->setVisible(!database);
    m_pUser->setVisible(!database);
    UpdateDatabaseEnabled();
}

void CPollSettingsPage::TakeValues() {
    m_Model.m_strProtocol = m_pProtocol->currentText().toStdString();
    m_Model.m_strAddress = m_pAddress->text().toStdString();
    m_Model.m_strPort = m_pPort->text().toStdString();
    m_Model.m_strParams = m_pParams->text().toStdString();
    m_Model.m_strMsgSize = m_pMsgSize->text().toStdString();
    m_Model.m_strLogin = m_pLogin->text().toStdString();
    m_Model.m_strPassword = m_pPassword->text().toStdString();
    m_Model.m_bDbDefault = m_pDbDefault->isChecked();
    for (int field = 0; field < CPollSettingsPageModel::kDbFieldCount; ++field) {
        m_Model.m_DbFields[field] = m_pDbFields[field]->text().toStdString();
    }
}

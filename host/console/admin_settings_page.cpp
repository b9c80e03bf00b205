// admin_settings_page.cpp: the administrator page's two groups.
#include "host/console/admin_settings_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>

CAdminSettingsPage::CAdminSettingsPage(DbConnection* connection, QWidget* parent)
    : CConfigPage(kTitle, parent), m_Model(connection) {
    auto* layout = new QGridLayout(this);
    // MakeGroup sets grid to the new group's own grid, so the AddEdit and AddCheck calls that
    // follow fill that group from row 0.
    QGridLayout* grid = nullptr;
    QGroupBox* preference = MakeGroup("Administrator Preference", grid);
    m_pAdministrator = AddEdit(grid, 0, "Administrator's Email Address");
    m_pNotifyAll = AddCheck(grid, 1, "Notify All Errors To Administrator Also");
    m_pUseAdministrator = AddCheck(grid, 2, "Use Administrator's Address For Error Notification");
    m_pDaemon = AddEdit(grid, 3, "Alternative Error Deamon Mail Address");
    // Starts disabled. ShowValues and the checkbox's clicked signal enable it only while the
    // administrator's address is not used for error notification.
    m_pDaemon->setEnabled(false);
    layout->addWidget(preference, 0, 0);

    QGroupBox* access = MakeGroup("Administrator Access Settings", grid);
    m_pLogin = AddEdit(grid, 0, "Login");
    // The login is masked like the password.
    m_pLogin->setEchoMode(QLineEdit::Password);
    m_pPassword = AddEdit(grid, 1, "Password");
    m_pPassword->setEchoMode(QLineEdit::Password);
    layout->addWidget(access, 1, 0);
    // The empty third row takes the spare height, so both groups stay at the top.
    layout->setRowStretch(2, 1);

    // clicked fires only when the user clicks, not on setChecked, which is why ShowValues sets the
    // enabled state itself.
    connect(m_pUseAdministrator, &QCheckBox::clicked, this,
            [this](bool ticked) { m_pDaemon->setEnabled(!ticked); });
}

void CAdminSettingsPage::ShowValues() {
    m_pAdministrator->setText(ConsoleText(m_Model.m_strAdministrator));
    m_pLogin->setText(ConsoleText(m_Model.m_strLogin));
    m_pPassword->setText(ConsoleText(m_Model.m_strPassword));
    m_pDaemon->setText(ConsoleText(m_Model.m_strDaemon));
    m_pNotifyAll->setChecked(m_Model.m_bNotifyAll);
    m_pUseAdministrator->setChecked(m_Model.m_bUseAdministrator);
    m_pDaemon->setEnabled(!m_Model.m_bUseAdministrator);
}

// Copies the widget text back into the model and writes nothing; the model's Apply stores it. The
// daemon text is taken even while its field is disabled.
void CAdminSettingsPage::TakeValues() {
    m_Model.m_strAdministrator = StoredText(m_pAdministrator->text());
    m_Model.m_strLogin = StoredText(m_pLogin->text());
    m_Model.m_strPassword = StoredText(m_pPassword->text());
    m_Model.m_strDaemon = StoredText(m_pDaemon->text());
    m_Model.m_bNotifyAll = m_pNotifyAll->isChecked();
    m_Model.m_bUseAdministrator = m_pUseAdministrator->isChecked();
}

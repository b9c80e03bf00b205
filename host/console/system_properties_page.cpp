// system_properties_page.cpp: the system page's four groups.
#include "host/console/system_properties_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

// MakeGroup sets grid to the new group's layout, so every AddEdit and AddCheck after it goes into
// the group made last, and the order of calls decides where each widget lands.
CSystemPropertiesPage::CSystemPropertiesPage(QWidget* parent) : CConfigPage(kTitle, parent) {
    auto* layout = new QGridLayout(this);

    QGridLayout* grid = nullptr;
    QGroupBox* mail = MakeGroup("Email Settings", grid);
    m_pMailServer = AddEdit(grid, 0, "SMTP Server Address");
    m_pMailPort = AddEdit(grid, 1, "SMTP Port");
    m_pAuthentication = AddCheck(grid, 2, "Requires Authentication");
    m_pSSL = AddCheck(grid, 3, "SSL Enabled");
    m_pMailUser = AddEdit(grid, 4, "User :");
    m_pMailPassword = AddEdit(grid, 5, "Password :");
    // The password is stored as typed; only its echo is hidden.
    m_pMailPassword->setEchoMode(QLineEdit::Password);
    m_pLocalDomain = AddEdit(grid, 6, "Local Mailing Domain");
    // The mail group spans two rows of column 0; the device and access groups stack in column 1,
    // and logging runs across row 2.
    layout->addWidget(mail, 0, 0, 2, 1);

    QGroupBox* device = MakeGroup("Device Settings", grid);
    m_pSegments = AddEdit(grid, 0, "Number of Segments Allowed");
    layout->addWidget(device, 0, 1);

    QGroupBox* access = MakeGroup("Service Access Preferences", grid);
    m_pAnyMobile = AddCheck(grid, 0, "Allow Alert/Messages to Any Mobile Number");
    m_pRestrict = AddCheck(grid, 1, "Restrict Service Access");
    // Two buttons of their own groups: the page clears the other one itself.
    m_pAllServices =
        new QRadioButton(QStringLiteral("All mobile number in database can access all services"));
    m_pSpecificServices =
        new QRadioButton(QStringLiteral("Specific mobile numbers accesses specific services only"));
    for (QRadioButton* button : {m_pAllServices, m_pSpecificServices}) {
        // With auto-exclusivity off, a click toggles a button off again, so the handlers below set
        // it checked once more and clear the other button.
        button->setAutoExclusive(false);
        button->setAccessibleName(button->text());
    }
    // Rows 2 and 3 of the access grid, below its two check boxes, each spanning both columns.
    grid->addWidget(m_pAllServices, 2, 0, 1, 2);
    grid->addWidget(m_pSpecificServices, 3, 0, 1, 2);
    layout->addWidget(access, 1, 1);

    QGroupBox* logging = MakeGroup("Logging Preferences", grid);
    m_pRowsInLog = AddEdit(grid, 0, "# of Rows in Log");
    m_pLogFolder = AddEdit(grid, 1, "Log Directory");
    layout->addWidget(logging, 2, 0, 1, 2);
    // The empty row 3 takes the spare height, so the groups stay at the top.
    layout->setRowStretch(3, 1);

    // clicked fires only on user clicks, not on setChecked, so ShowValues calls UpdateEnabled
    // itself.
    connect(m_pRestrict, &QCheckBox::clicked, this, [this] { UpdateEnabled(); });
    connect(m_pAuthentication, &QCheckBox::clicked, this, [this] { UpdateEnabled(); });
    connect(m_pAllServices, &QRadioButton::clicked, this, [this] {
        m_pAllServices->setChecked(true);
        m_pSpecificServices->setChecked(false);
        // Marks the page as changed.
        SetModified();
    });
    connect(m_pSpecificServices, &QRadioButton::clicked, this, [this] {
        m_pSpecificServices->setChecked(true);
        m_pAllServices->setChecked(false);
        SetModified();
    });
}

// The radio buttons follow Restrict, and user and password follow Authentication; disabled fields
// keep their text, and TakeValues still stores it.
void CSystemPropertiesPage::UpdateEnabled() {
    m_pAllServices->setEnabled(m_pRestrict->isChecked());
    m_pSpecificServices->setEnabled(m_pRestrict->isChecked());
    m_pMailUser->setEnabled(m_pAuthentication->isChecked());
    m_pMailPassword->setEnabled(m_pAuthentication->isChecked());
}

void CSystemPropertiesPage::ShowValues() {
    m_pLocalDomain->setText(ConsoleText(m_Model.m_strLocalDomain));
    m_pMailServer->setText(ConsoleText(m_Model.m_strMailServer));
    m_pRowsInLog->setText(ConsoleText(m_Model.m_strRowsInLog));
    m_pLogFolder->setText(ConsoleText(m_Model.m_strLogFolder));
    m_pSegments->setText(ConsoleText(m_Model.m_strSegments));
    m_pAnyMobile->setChecked(m_Model.m_bAnyMobile);
    m_pRestrict->setChecked(m_Model.m_bRestrict);
    // Both flags are shown as stored, so a model with both set shows both buttons checked until
    // the user clicks one.
    m_pAllServices->setChecked(m_Model.m_bAllServices);
    m_pSpecificServices->setChecked(m_Model.m_bSpecificServices);
    m_pMailPort->setText(ConsoleText(m_Model.m_strMailPort));
    m_pMailPassword->setText(ConsoleText(m_Model.m_strMailPassword));
    m_pMailUser->setText(ConsoleText(m_Model.m_strMailUser));
    m_pSSL->setChecked(m_Model.m_bSSL);
    m_pAuthentication->setChecked(m_Model.m_bAuthentication);
    // Called last, once every check box holds its stored value.
    UpdateEnabled();
}

// Every widget is read, including disabled ones; no value is checked here.
void CSystemPropertiesPage::TakeValues() {
    m_Model.m_strLocalDomain = StoredText(m_pLocalDomain->text());
    m_Model.m_strMailServer = StoredText(m_pMailServer->text());
    m_Model.m_strRowsInLog = StoredText(m_pRowsInLog->text());
    m_Model.m_strLogFolder = StoredText(m_pLogFolder->text());
    m_Model.m_strSegments = StoredText(m_pSegments->text());
    m_Model.m_bAnyMobile = m_pAnyMobile->isChecked();
    m_Model.m_bRestrict = m_pRestrict->isChecked();
    m_Model.m_bAllServices = m_pAllServices->isChecked();
    m_Model.m_bSpecificServices = m_pSpecificServices->isChecked();
    m_Model.m_strMailPort = StoredText(m_pMailPort->text());
    m_Model.m_strMailPassword = StoredText(m_pMailPassword->text());
    m_Model.m_strMailUser = StoredText(m_pMailUser->text());
    m_Model.m_bSSL = m_pSSL->isChecked();
    m_Model.m_bAuthentication = m_pAuthentication->isChecked();
}

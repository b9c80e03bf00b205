// admin_settings_page.h: the "Administrator Settings" page's widgets over CAdminSettingsPageModel.
#pragma once
#include "host/console/admin_settings_page_model.h"
#include "host/console/config_sheet.h"

// Owned by the configuration sheet; the user-interface thread only.
class CAdminSettingsPage final : public CConfigPage {
public:
    static constexpr const char* kTitle = "Administrator Settings";

    // `connection`: the host's database connection (may be null).
    explicit CAdminSettingsPage(DbConnection* connection, QWidget* parent = nullptr);

    IConfigPageModel& Model() override { return m_Model; }
    CAdminSettingsPageModel& AdminModel() { return m_Model; }
    void ShowValues() override;
    void TakeValues() override;

private:
    CAdminSettingsPageModel m_Model;
    QLineEdit* m_pAdministrator = nullptr;
    QCheckBox* m_pNotifyAll = nullptr;
    QCheckBox* m_pUseAdministrator = nullptr;
    QLineEdit* m_pDaemon = nullptr;
    QLineEdit* m_pLogin = nullptr;
    QLineEdit* m_pPassword = nullptr;
};

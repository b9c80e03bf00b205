// admin_settings_page_model.h: the "Administrator Settings" page without widgets: the administrator's
// mail address, the error daemon's address, whether all errors go to the administrator too (System
// key), and the administrator's console login (the IsAdmin row of Administrators).
#pragma once
#include <string>

#include "host/console/config_sheet_support.h"

class DbConnection;

// Owned by its page widget; the user-interface thread only. Borrows the database connection.
class CAdminSettingsPageModel final : public IConfigPageModel {
public:
    // `connection` may be null or unconnected: the login then cannot be loaded or changed.
    explicit CAdminSettingsPageModel(DbConnection* connection) : m_pConnection(connection) {}

    void Load() override;
    bool Apply(IConsolePrompt& prompt) override;

    std::string m_strAdministrator;
    std::string m_strLogin;
    std::string m_strPassword;
    std::string m_strDaemon;
    bool m_bNotifyAll = false;
    bool m_bUseAdministrator = false;  // the daemon address is the administrator's

private:
    DbConnection* m_pConnection;
    // The login as loaded (or last stored): the row is rewritten only when the operator changed it.
    std::string m_strStoredLogin;
    std::string m_strStoredPassword;
};

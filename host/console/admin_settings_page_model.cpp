// admin_settings_page_model.cpp: loading and applying the administrator page.
#include "host/console/admin_settings_page_model.h"

#include "common/db/db_connection.h"
#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "host/console/console_prompt.h"
#include "host/core/administrator_account.h"
#include "platform/text_case.h"

namespace S = RegistryLayout::System;

void CAdminSettingsPageModel::Load() {
    // No journal is passed, unlike in Apply, because loading only reads.
    CPageRegistry registry(nullptr);
    // If the System key cannot be opened, the address fields keep whatever they held before.
    if (registry.Open(S::kKey)) {
        m_strAdministrator = registry.ReadString(S::kAdministrator);
        m_bNotifyAll = registry.ReadDWORD(S::kNotifyAllErrors) != 0;
        m_strDaemon = registry.ReadString(S::kVantrellDeamon);
        // Example: an administrator address and a daemon address that differ only in letter case
        // compare equal. The box is then ticked and the daemon field shows empty.
        m_bUseAdministrator = EqualNoCase(m_strAdministrator, m_strDaemon);
        if (m_bUseAdministrator) {
            m_strDaemon.clear();
        }
    }
    std::string login, password, error;
    // Without a connection, or when the row cannot be read, the login fields keep their values.
    // The stored copies below are set equal to them anyway, so Apply sees no login change.
    if (m_pConnection != nullptr && ReadAdministratorRow(*m_pConnection, login, password, error)) {
        m_strLogin = login;
        m_strPassword = password;
    }
    m_strStoredLogin = m_strLogin;
    m_strStoredPassword = m_strPassword;
}

bool CAdminSettingsPageModel::Apply(IConsolePrompt& prompt) {
    // Secrets compare exactly: a change of letter case is a new password.
    const bool login_changed = m_strLogin != m_strStoredLogin || m_strPassword != m_strStoredPassword;
    // The login checks run before anything is written, so a refused login leaves the registry
    // untouched.
    if (login_changed) {
        const std::string refused = CheckAdministratorLogin(m_strLogin, m_strPassword);
        if (!refused.empty()) {
            prompt.Tell(kConsoleMessageTitle, refused);
            return false;
        }
        if (m_pConnection == nullptr || !m_pConnection->IsConnected()) {
            prompt.Tell(kConsoleMessageTitle,
                        "The database is not connected, so the administrator's login cannot be changed.");
            return false;
        }
    }
    CPageRegistry registry(&m_Journal);
    if (!OpenForApply(registry, S::kKey, prompt)) {
        return false;
    }
    CVantrellSettings& host = AppSettings();
    // Written only when the address differs from the host copy ignoring letter case. The host copy
    // follows, under the settings lock, only when the write succeeded.
    if (!EqualNoCase(m_strAdministrator, host.m_strAdministrator) &&
        registry.WriteString(S::kAdministrator, m_strAdministrator)) {
        UpdateAppSettings([&](CVantrellSettings&) { host.m_strAdministrator = m_strAdministrator; });
    }
    const DWORD notify = m_bNotifyAll ? 1 : 0;
    // Skipped once an earlier write has failed. Rewritten only when the stored value differs, so
    // an unchanged box journals nothing.
    if (registry.FirstFailure().empty() && registry.ReadDWORD(S::kNotifyAllErrors) != notify) {
        registry.WriteDWORD(S::kNotifyAllErrors, notify);
    }
    // With the box ticked, the administrator's address is stored as the daemon's, and Load later
    // recognises it and shows the daemon field empty.
    const std::string daemon = m_bUseAdministrator ? m_strAdministrator : m_strDaemon;
    StoreChangedText(registry, S::kVantrellDeamon, daemon);
    // A registry failure ends Apply here, before the host's daemon copy or the administrator row
    // changes.
    if (!ApplyResult(registry, prompt)) {
        return false;
    }
    UpdateAppSettings([&](CVantrellSettings&) { host.m_strVantrellDeamon = daemon; });
    if (login_changed) {
        std::string error;
        // Reached only with a connected database, checked above. A failed replacement leaves the
        // stored copies at the old login, so the next Apply tries again.
        if (!ReplaceAdministratorRow(*m_pConnection, m_strLogin, m_strPassword, error)) {
            prompt.Tell(kConsoleMessageTitle,
                        "The administrator's login could not be stored; the previous login stays valid (" +
                            error + ").");
            return false;
        }
        // The login becomes TrimPageBlanks' result and the stored copies follow it, so the next
        // Apply compares against what was stored.
        m_strLogin = TrimPageBlanks(m_strLogin);
        m_strStoredLogin = m_strLogin;
        m_strStoredPassword = m_strPassword;
    }
    return true;
}

// system_properties_page_model.h: the "System Properties" page without widgets: the mail server the
// gateway uses, the local mailing domain, the log folder and row limit, the segments allowed per message
// and the service access preferences, all in the System key. Most values are written only when they
// differ from the host's copies; the page restarts nothing (the values are read at start-up).
#pragma once
#include <string>

#include "host/console/config_sheet_support.h"

// Owned by its page widget; the user-interface thread only.
class CSystemPropertiesPageModel final : public IConfigPageModel {
public:
    static constexpr std::int64_t kRowsLow = 100;
    static constexpr std::int64_t kRowsHigh = 5000;

    void Load() override;
    bool Apply(IConsolePrompt& prompt) override;

    // The ServiceAccess value of the page's boxes: 0 unrestricted, 1 all numbers all services,
    // 2 specific numbers only (also when neither button is selected).
    DWORD ServiceAccess() const;

    std::string m_strLocalDomain;
    std::string m_strMailServer;
    std::string m_strRowsInLog = "0";  // as typed; 0 means no limit
    std::string m_strLogFolder;
    std::string m_strSegments = "0";  // as typed
    bool m_bAnyMobile = false;
    bool m_bRestrict = false;
    bool m_bAllServices = false;
    bool m_bSpecificServices = false;
    std::string m_strMailPort = "25";  // as typed
    std::string m_strMailPassword;
    std::string m_strMailUser;
    bool m_bSSL = false;
    bool m_bAuthentication = false;
};

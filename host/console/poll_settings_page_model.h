// poll_settings_page_model.h: the "SMS Poll Settings" page without widgets: the poll server's receiver
// protocol (Receivers\Protocol), that protocol's connection values and, for "DATABASE", the database
// receiver's table layout. Apply restarts the poll server (and, as before, the text-message spooler)
// when a connection value changed.
#pragma once
#include <string>
#include <vector>

#include "host/console/config_sheet_support.h"

// Owned by its page widget; the user-interface thread only.
class CPollSettingsPageModel final : public IConfigPageModel {
public:
    static constexpr const char* kDatabase = "DATABASE";

    void Load() override;
    bool Apply(IConsolePrompt& prompt) override;

    // The operator chose another protocol in the list: its values are loaded, the database ones too.
    void ChooseProtocol(const std::string& protocol);
    // Whether the database group is shown (and the connection groups hidden).
    bool ShowsDatabase() const { return m_strProtocol == kDatabase; }

    // The database values in the order of their registry names below.
    enum DbField {
        kDbDate,
        kDbMessage,
        kDbMobile,
        kDbStatus,
        kDbTable,
        kDbDatabase,
        kDbPwd,
        kDbUid,
        kDbDriver,
        kDbServer,
        kDbFieldCount
    };
    static const char* DbValueName(int field);

    std::vector<std::string> m_Protocols;  // subkeys of Receivers, in registry order
    std::string m_strProtocol;
    std::string m_strAddress;
    std::string m_strPassword;
    std::string m_strLogin;
    std::string m_strPort = "0";  // as typed
    std::string m_strParams;
    std::string m_strMsgSize = "0";  // as typed
    bool m_bDbDefault = false;
    std::string m_DbFields[kDbFieldCount];

private:
    void LoadProtocol();
};

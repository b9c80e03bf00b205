// outbound_channel_page_model.h: the "SMS Settings" page without widgets: the text-message spooler's
// channel (Feeders\Protocol) with that protocol's connection values, the database feeder's table
// layout, the web portal's login, the priority range of the text-message spool and the gateway's own
// number. Apply creates the missing priority folders and restarts the spooler (and, after a change of
// the priority range, the multicast server).
#pragma once
#include <string>

#include "host/console/channel_page_model.h"

// Owned by its page widget; the user-interface thread only.
class COutboundChannelPageModel final : public CChannelPageModel {
public:
    static constexpr const char* kWebPortal = "BSNLWEB";
    static constexpr std::int64_t kPriorityLow = 1;
    static constexpr std::int64_t kPriorityHigh = 50;

    COutboundChannelPageModel();

    bool Apply(IConsolePrompt& prompt) override;

    bool IsWebPortal() const { return m_strProtocol == kWebPortal; }
    bool SenderIdSupported() const { return m_nSenderIdSupported == 1; }

    // The database values, in the order of their registry names.
    enum DbField {
        kDbIndex,
        kDbMessage,
        kDbMobile,
        kDbSMSType,
        kDbStatus,
        kDbTable,
        kDbDatabase,
        kDbPwd,
        kDbUid,
        kDbDriver,
        kDbServer,
        kDbStoredTime,
        kDbPriority,
        kDbFieldCount
    };

    std::string m_strMSISDN;
    std::string m_strWebSite;
    std::string m_strWebUser;
    std::string m_strWebPassword;
    std::string m_strGroupCount = "0";
    std::string m_strGroupDelay = "0";
    std::string m_strSenderId;
    std::string m_strLowPriority = "0";   // MaxPriority: the highest folder number
    std::string m_strHighPriority = "0";  // MinPriority: the lowest folder number

private:
    void LoadProtocol() override;
    void MakePriorityFolders(DWORD high, DWORD low);

    DWORD m_nSenderIdSupported = 0;
};

// channel_page_model.h: what the two channel pages ("SMS Settings" over the feeders, "SMS Poll Settings"
// over the receivers) share without widgets: the protocol list below their parent key, the chosen
// protocol's connection values and, for "DATABASE", the database channel's values.
#pragma once
#include <string>
#include <vector>

#include "host/console/config_sheet_support.h"

// The base of a channel page's model. Owned by its page widget; the user-interface thread only.
class CChannelPageModel : public IConfigPageModel {
public:
    static constexpr const char* kDatabase = "DATABASE";

    void Load() override;

    // The operator chose another protocol in the list: its values are loaded.
    void ChooseProtocol(const std::string& protocol);
    // Whether the database group is shown (and the connection groups hidden).
    bool ShowsDatabase() const { return m_strProtocol == kDatabase; }

    std::vector<std::string> m_Protocols;  // subkeys of the parent key, in registry order
    std::string m_strProtocol;
    std::string m_strAddress;
    std::string m_strPassword;
    std::string m_strLogin;
    std::string m_strPort = "0";  // numbers as typed
    std::string m_strParams;
    std::string m_strMsgSize;
    bool m_bDbDefault = false;
    std::vector<std::string> m_DbFields;  // by the page's database field

protected:
    // `parent` ("Feeders", "Receivers") and `layout` are constants of the page's own. `msg_size` is the
    // message size shown before anything was loaded.
    CChannelPageModel(const char* parent, const DatabaseValueLayout& layout, const char* msg_size);

    // Reads the chosen protocol's values; the list and the choice are read already.
    virtual void LoadProtocol() = 0;

    // "<parent>\<protocol>" of the chosen protocol.
    std::string ProtocolKey() const;
    // The connection values from the open key: address, port, login, password, parameters, size.
    void LoadConnectionValues(CPageRegistry& registry);
    void LoadDatabase(CPageRegistry& registry);
    // See StoreDatabaseValues.
    bool StoreDatabase(CPageRegistry& registry) const;

private:
    const char* m_pParent;
    const DatabaseValueLayout* m_pDbLayout;
};

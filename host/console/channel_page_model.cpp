// channel_page_model.cpp: loading the values both channel pages share.
#include "host/console/channel_page_model.h"

// m_DbFields starts with one empty string for each name in the layout. Only a pointer to the
// layout is kept, so the layout must outlive the model.
CChannelPageModel::CChannelPageModel(const char* parent, const DatabaseValueLayout& layout,
                                     const char* msg_size)
    : m_strMsgSize(msg_size), m_DbFields(layout.Names.size()), m_pParent(parent), m_pDbLayout(&layout) {}

// The protocol list and the current choice are read first, because LoadProtocol reads the values
// under m_strProtocol.
void CChannelPageModel::Load() {
    CPageRegistry registry(nullptr);
    LoadProtocolChoice(registry, m_pParent, m_Protocols, m_strProtocol);
    LoadProtocol();
}

void CChannelPageModel::ChooseProtocol(const std::string& protocol) {
    m_strProtocol = protocol;
    LoadProtocol();
}

std::string CChannelPageModel::ProtocolKey() const {
    // For example, parent "Feeders" and protocol "SMPP" give "Feeders\SMPP".
    return std::string(m_pParent) + "\\" + m_strProtocol;
}

void CChannelPageModel::LoadConnectionValues(CPageRegistry& registry) {
    m_strAddress = registry.ReadString("IpAddress");
    // Port and message size are read as numbers and kept as decimal text for the edits, so a
    // stored 2775 becomes "2775".
    m_strPort = std::to_string(registry.ReadDWORD("Port"));
    m_strLogin = registry.ReadString("UserId");
    m_strPassword = registry.ReadSecret("Password");
    m_strParams = registry.ReadString("Params");
    m_strMsgSize = std::to_string(registry.ReadDWORD("MsgSize"));
}

void CChannelPageModel::LoadDatabase(CPageRegistry& registry) {
    LoadDatabaseValues(registry, *m_pDbLayout, m_bDbDefault, m_DbFields);
}

bool CChannelPageModel::StoreDatabase(CPageRegistry& registry) const {
    return StoreDatabaseValues(registry, *m_pDbLayout, m_bDbDefault, m_DbFields);
}

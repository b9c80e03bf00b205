// outbound_channel_page.h: the "SMS Settings" page's widgets over COutboundChannelPageModel.
#pragma once
#include "host/console/channel_page.h"
#include "host/console/outbound_channel_page_model.h"

// Owned by the configuration sheet; the user-interface thread only.
class COutboundChannelPage final : public CChannelPage {
public:
    static constexpr const char* kTitle = "SMS Settings";

    explicit COutboundChannelPage(QWidget* parent = nullptr);

    IConfigPageModel& Model() override { return m_Model; }
    COutboundChannelPageModel& ChannelModel() { return m_Model; }
    void ShowValues() override;
    void TakeValues() override;

private:
    // The web site, web user and web password may not be left empty: emptying one is told at once
    // and leaves the page unchanged.
    void OnWebFieldEdited(QLineEdit* edit, const char* empty_message);
    void UpdateStates();
    // The page's own edits, beside the connection ones.
    std::vector<EditValue> OwnEdits();

    COutboundChannelPageModel m_Model;
    QLineEdit* m_pMSISDN = nullptr;
    QLineEdit* m_pLowPriority = nullptr;
    QLineEdit* m_pHighPriority = nullptr;
    QGroupBox* m_pGroupSms = nullptr;
    QGroupBox* m_pWeb = nullptr;
    QLineEdit* m_pSenderId = nullptr;
    QLineEdit* m_pGroupCount = nullptr;
    QLineEdit* m_pGroupDelay = nullptr;
    QLineEdit* m_pWebSite = nullptr;
    QLineEdit* m_pWebUser = nullptr;
    QLineEdit* m_pWebPassword = nullptr;
};

// outbound_channel_page.h: the "SMS Settings" page's widgets over COutboundChannelPageModel.
#pragma once
#include "host/console/config_sheet.h"
#include "host/console/outbound_channel_page_model.h"

class QComboBox;

// Owned by the configuration sheet; the user-interface thread only.
class COutboundChannelPage final : public CConfigPage {
public:
    static constexpr const char* kTitle = "SMS Settings";

    explicit COutboundChannelPage(QWidget* parent = nullptr);

    IConfigPageModel& Model() override { return m_Model; }
    COutboundChannelPageModel& ChannelModel() { return m_Model; }
    void ShowValues() override;
    void TakeValues() override;

    QGroupBox* DatabaseGroup() const { return m_Db.Box; }
    QGroupBox* SmscGroup() const { return m_pSmsc; }

private:
    void OnProtocolChosen(int index);
    // The web site, web user and web password may not be left empty: emptying one is told at once
    // and leaves the page unchanged.
    void OnWebFieldEdited(QLineEdit* edit, const char* empty_message);
    void UpdateStates();

    COutboundChannelPageModel m_Model;
    QComboBox* m_pProtocol = nullptr;
    QLineEdit* m_pMSISDN = nullptr;
    QLineEdit* m_pLowPriority = nullptr;
    QLineEdit* m_pHighPriority = nullptr;
    QGroupBox* m_pSmsc = nullptr;
    QGroupBox* m_pUser = nullptr;
    QGroupBox* m_pGroupSms = nullptr;
    QGroupBox* m_pWeb = nullptr;
    QLineEdit* m_pAddress = nullptr;
    QLineEdit* m_pPort = nullptr;
    QLabel* m_pParamsLabel = nullptr;
    QLineEdit* m_pParams = nullptr;
    QLineEdit* m_pMsgSize = nullptr;
    QLineEdit* m_pLogin = nullptr;
    QLineEdit* m_pPassword = nullptr;
    QLineEdit* m_pSenderId = nullptr;
    QLineEdit* m_pGroupCount = nullptr;
    QLineEdit* m_pGroupDelay = nullptr;
    QLineEdit* m_pWebSite = nullptr;
    QLineEdit* m_pWebUser = nullptr;
    QLineEdit* m_pWebPassword = nullptr;
    CDatabaseGroup m_Db;
};

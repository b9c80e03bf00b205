// poll_settings_page.h: the "SMS Poll Settings" page's widgets over CPollSettingsPageModel.
#pragma once
#include "host/console/config_sheet.h"
#include "host/console/poll_settings_page_model.h"

class QComboBox;

// Owned by the configuration sheet; the user-interface thread only.
class CPollSettingsPage final : public CConfigPage {
public:
    static constexpr const char* kTitle = "SMS Poll Settings";

    explicit CPollSettingsPage(QWidget* parent = nullptr);

    IConfigPageModel& Model() override { return m_Model; }
    CPollSettingsPageModel& PollModel() { return m_Model; }
    void ShowValues() override;
    void TakeValues() override;

    QGroupBox* SmscGroup() const { return m_pSmsc; }
    QGroupBox* UserGroup() const { return m_pUser; }
    QGroupBox* DatabaseGroup() const { return m_Db.Box; }

private:
    void OnProtocolChosen(int index);

    CPollSettingsPageModel m_Model;
    QComboBox* m_pProtocol = nullptr;
    QGroupBox* m_pSmsc = nullptr;
    QGroupBox* m_pUser = nullptr;
    QLineEdit* m_pAddress = nullptr;
    QLineEdit* m_pPort = nullptr;
    QLineEdit* m_pParams = nullptr;
    QLineEdit* m_pMsgSize = nullptr;
    QLineEdit* m_pLogin = nullptr;
    QLineEdit* m_pPassword = nullptr;
    CDatabaseGroup m_Db;
};

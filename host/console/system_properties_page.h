// system_properties_page.h: the "System Properties" page's widgets over CSystemPropertiesPageModel.
#pragma once
#include "host/console/config_sheet.h"
#include "host/console/system_properties_page_model.h"

class QRadioButton;

// Owned by the configuration sheet; the user-interface thread only.
class CSystemPropertiesPage final : public CConfigPage {
public:
    // The sheet can show this text as the page's title.
    static constexpr const char* kTitle = "System Properties";

    explicit CSystemPropertiesPage(QWidget* parent = nullptr);

    // Model() and SystemModel() return the same member: the sheet works through the interface, and
    // the typed accessor exposes the page's fields.
    IConfigPageModel& Model() override { return m_Model; }
    CSystemPropertiesPageModel& SystemModel() { return m_Model; }
    void ShowValues() override;
    void TakeValues() override;

private:
    // The page test expects the User field to be disabled when authentication is not required, so
    // enabled states depend on the check boxes.
    void UpdateEnabled();

    // The model is held by value, so it lives exactly as long as the page.
    CSystemPropertiesPageModel m_Model;
    QLineEdit* m_pMailServer = nullptr;
    QLineEdit* m_pMailPort = nullptr;
    QCheckBox* m_pAuthentication = nullptr;
    QCheckBox* m_pSSL = nullptr;
    QLineEdit* m_pMailUser = nullptr;
    QLineEdit* m_pMailPassword = nullptr;
    QLineEdit* m_pLocalDomain = nullptr;
    QLineEdit* m_pSegments = nullptr;
    QCheckBox* m_pAnyMobile = nullptr;
    QCheckBox* m_pRestrict = nullptr;
    // The page test shows that checking one of these two buttons unchecks the other; their states
    // feed m_bAllServices and m_bSpecificServices.
    QRadioButton* m_pAllServices = nullptr;
    QRadioButton* m_pSpecificServices = nullptr;
    QLineEdit* m_pRowsInLog = nullptr;
    QLineEdit* m_pLogFolder = nullptr;
};

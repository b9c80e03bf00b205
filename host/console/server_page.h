// server_page.h: the "Server Configuration" page's widgets over CServerPageModel.
#pragma once
#include <array>

#include "host/console/config_sheet.h"
#include "host/console/server_page_model.h"

// Owned by the configuration sheet; the user-interface thread only.
class CServerPage final : public CConfigPage {
public:
    static constexpr const char* kTitle = "Server Configuration";

    explicit CServerPage(QWidget* parent = nullptr);

    IConfigPageModel& Model() override { return m_Model; }
    CServerPageModel& ServerModel() { return m_Model; }
    void ShowValues() override;
    void TakeValues() override;

private:
    struct Controls {
        QLineEdit* Threads = nullptr;
        QLineEdit* Port = nullptr;
        QCheckBox* Active = nullptr;
    };
    CServerPageModel m_Model;
    std::array<Controls, CServerPageModel::kGroupCount> m_Controls;
};

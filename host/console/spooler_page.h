// spooler_page.h: the "Spool Processing Configuration" page's widgets over CSpoolerPageModel.
#pragma once
#include <array>

#include "host/console/config_sheet.h"
#include "host/console/spooler_page_model.h"

// Owned by the configuration sheet; the user-interface thread only.
class CSpoolerPage final : public CConfigPage {
public:
    static constexpr const char* kTitle = "Spool Processing Configuration";

    explicit CSpoolerPage(QWidget* parent = nullptr);

    IConfigPageModel& Model() override { return m_Model; }
    CSpoolerPageModel& SpoolerModel() { return m_Model; }
    void ShowValues() override;
    void TakeValues() override;

private:
    struct Controls {
        QLineEdit* Threads = nullptr;
        QCheckBox* Active = nullptr;
    };
    CSpoolerPageModel m_Model;
    std::array<Controls, CSpoolerPageModel::kGroupCount> m_Controls;
};

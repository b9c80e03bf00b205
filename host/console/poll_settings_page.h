// poll_settings_page.h: the "SMS Poll Settings" page's widgets over CPollSettingsPageModel.
#pragma once
#include "host/console/channel_page.h"
#include "host/console/poll_settings_page_model.h"

// Owned by the configuration sheet; the user-interface thread only.
class CPollSettingsPage final : public CChannelPage {
public:
    static constexpr const char* kTitle = "SMS Poll Settings";

    explicit CPollSettingsPage(QWidget* parent = nullptr);

    IConfigPageModel& Model() override { return m_Model; }
    CPollSettingsPageModel& PollModel() { return m_Model; }
    void ShowValues() override;
    void TakeValues() override;

private:
    CPollSettingsPageModel m_Model;
};

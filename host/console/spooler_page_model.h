// spooler_page_model.h: the "Spool Processing Configuration" page without widgets: thread counts and
// start-up activation of the four spoolers of the Spoolers list; Apply asks the main window to restart
// each spooler whose thread count changed.
#pragma once
#include <array>
#include <string>

#include "host/console/config_sheet_support.h"

struct SpoolerGroupValues {
    std::string Threads;  // as typed
    bool Active = false;
};

// Owned by its page widget; the user-interface thread only.
class CSpoolerPageModel final : public IConfigPageModel {
public:
    enum Group { kSms, kMail, kError, kService, kGroupCount };
    static constexpr std::int64_t kThreadLow = 15;
    static constexpr std::int64_t kThreadHigh = 100;

    CSpoolerPageModel();

    void Load() override;
    bool Apply(IConsolePrompt& prompt) override;

    static int GroupOfName(const std::string& name);
    static const char* ComponentName(int group);

    // Whether the text-message spooler's thread count may be edited: only channels of the protocol
    // table's sending-thread pool (the HTTP gateways) send with more than one thread; for the others
    // the page shows and stores 1.
    bool SmsThreadsEditable() const { return m_bSmsThreadsEditable; }

    std::array<SpoolerGroupValues, kGroupCount> m_Groups;

private:
    bool m_bSmsThreadsEditable = false;
};

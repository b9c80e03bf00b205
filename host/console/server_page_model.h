// server_page_model.h: the "Server Configuration" page without widgets: thread counts, start-up
// activation and ports of the mail, web, multicast and poll servers, kept in the Servers list and the
// Ports key; Apply asks the main window to restart what changed.
#pragma once
#include <array>
#include <string>

#include "host/console/config_sheet_support.h"

// One group of the page. Numbers are kept as typed; Apply checks them.
struct ServerGroupValues {
    std::string Threads;
    bool Active = false;
    std::string Port;
};

// Owned by its page widget; the user-interface thread only.
class CServerPageModel final : public IConfigPageModel {
public:
    enum Group { kMail, kWeb, kMulticast, kPoll, kGroupCount };

    CServerPageModel();

    void Load() override;
    bool Apply(IConsolePrompt& prompt) override;

    // The group a Servers entry belongs to by its Name (case-sensitive words, first match wins); -1
    // for servers the page does not show.
    static int GroupOfName(const std::string& name);
    // The name the main window knows the group's server by.
    static const char* ComponentName(int group);
    // Whether a group has a port the page stores.
    static bool HasPort(int group) { return group != kPoll; }

    std::array<ServerGroupValues, kGroupCount> m_Groups;

private:
    std::array<ServerGroupValues, kGroupCount> m_Loaded;  // what Load found, to tell edits apart
};

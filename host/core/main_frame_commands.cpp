/*
 * Describes the main window's commands, menu bar and toolbars as plain data, and how a login role
 * changes them. Fixed tables map command ids to the running flag they toggle, the log slot they
 * show, their status bar texts and their captions; each table is searched linearly.
 * CMainFrameMenus builds the menu bar once. ApplyLoginResult then greys positions, hides buttons,
 * and removes or restores items. A later administrator result puts back what a user or nobody
 * result removed.
 */
#include "host/core/main_frame_commands.h"

#include <algorithm>

namespace {

using namespace Command;

// Pairs a start/stop command with the index of the running flag it toggles. Two ids can share a
// flag, as the poll server commands share 7 and the service request spooler commands share 8.
struct ComponentCommand {
    int Id;
    int Flag;
};
// ComponentOfCommand returns the first match. The flags are indexes into the running array that
// CommandStatusText reads.
constexpr ComponentCommand kComponentCommands[] = {
    {kStartStopMailServer, 5},
    {kStartStopWebServer, 4},
    {kStartStopMailPollScheduler, 1},
    {kStartStopMulticastServer, 6},
    {kStartStopPollServer, 7},
    {kStartStopPollServerToo, 7},
    {kStartStopScheduledServices, 9},
    {kStartStopSmsSpooler, 2},
    {kStartStopMailSpooler, 3},
    {kStartStopErrorSpooler, 0},
    {kStartStopServiceRequestSpooler, 8},
    {kStartStopServiceRequestSpoolerToolbar, 8},
};

// Indexed by log slot, so kViewAllLog is slot 0 and kViewSmsLog is slot 4; the order follows the
// log types the slots hold.
constexpr int kLogCommands[kLogTypeCount] = {kViewAllLog,          kViewMailLog, kViewWebLog,
                                             kViewNotificationLog, kViewSmsLog,  kViewErrorLog,
                                             kViewMulticastLog};

// Status bar texts for the start/stop commands whose text follows their running flag.
struct StatusText {
    int Id;
    const char* Running;
    const char* Stopped;
};
// Every id here also appears in kComponentCommands, so CommandStatusText always finds a flag for
// them. kStartStopScheduledServices is absent and falls back to its caption.
constexpr StatusText kStatusTexts[] = {
    {kStartStopWebServer, "Stop Web Server", "Start Web Server"},
    {kStartStopMailServer, "Stop Mail Server", "Start Mail Server"},
    {kStartStopMailPollScheduler, "Stop Mail Poll Scheduler", "Start Mail Poll Scheduler"},
    {kStartStopSmsSpooler, "Stop SMS Spooler Processor", "Start SMS Spooler Processor"},
    {kStartStopErrorSpooler, "Stop Error Spool Processor", "Start Error Spool Processor"},
    {kStartStopMailSpooler, "Stop Mail Spool Processor", "Start Mail Spool Processor"},
    {kStartStopMulticastServer, "Stop Multicast Server", "Start Multicast Server"},
    {kStartStopPollServer, "Stop SMS Polling Server", "Start SMS Polling Server"},
    {kStartStopServiceRequestSpoolerToolbar, "Stop SMS Service Request Processor",
     "Start SMS Service Request Processor"},
};

struct Caption {
    int Id;
    const char* Text;         // short caption
    const char* Description;  // the status bar's text when the command has no running flag
};
// Commands with an empty Description show their Text in the status bar instead.
constexpr Caption kCaptions[] = {
    {kViewAllLog, "All Log", "Show the log of all events"},
    {kViewMailLog, "Mail Log", "Show the mail log"},
    {kViewWebLog, "Web Log", "Show the web log"},
    {kViewNotificationLog, "Notification Log", "Show the mail polling and notification log"},
    {kViewSmsLog, "SMS Log", "Show the text-message log"},
    {kViewErrorLog, "Error Log", "Show the error log"},
    {kViewMulticastLog, "Multicast Log", "Show the multicast log"},
    {kMulticastUsers, "Manage Multicast Users", "Manage the multicast users"},
    {kPropertiesDropDown, "Properties", "Open the properties menu"},
    {kLoginLogout, "Login/Logout", "Log in, or log out of the console"},
    {kAbout, "About Vantrell", "Show the program's version and copyright"},
    {kStartStopWebServer, "Start/Stop Web Server", ""},
    {kStartStopMailServer, "Start/Stop Mail Server", ""},
    {kStartStopMailPollScheduler, "Start/Stop Mail Poll Scheduler", ""},
    {kStartStopMulticastServer, "Start/Stop Multicast Server", ""},
    {kStartStopPollServer, "Start/Stop Tolvarn Server", ""},
    {kStartStopScheduledServices, "Start/Stop Scheduled Services Server", ""},
    {kStartStopSmsSpooler, "Start/Stop SMS Processor", ""},
    {kStartStopErrorSpooler, "Start/Stop Error Processor", ""},
    {kStartStopMailSpooler, "Start/Stop Mail Processor", ""},
    {kStartStopServiceRequestSpooler, "Start/Stop Service Request Processor", ""},
    {kStartStopServiceRequestSpoolerToolbar, "Start/Stop Service Request Processor", ""},
    {kSystemProperties, "System Properties", "Edit the administrator, channel, receiver and system settings"},
    {kServersAndSpoolers, "Servers & Spoolers", "Edit the server and spooler settings"},
    {kFilterProperties, "Filter Properties", "Manage Filtering Settings"},
    {kEditProperties, "Properties", "Show the configuration pages shown last"},
    {kSmsServices, "SMS Services", "Register the service request handlers"},
    {kScriptRegistration, "Script Registration", "Register the script handlers"},
    {kUserServiceAccess, "User Service Access", "Edit which numbers may use which services"},
    {kMobileNumbers, "Mobile Number(s) Maintenance", "Maintain the subscribers' mobile numbers"},
    {kPopServerMapping, "Pop Server Mapping", "Maintain the POP server mappings"},
    {kVantrellUsers, "Manage Vantrell Users", "Manage the console's users"},
    {kSpoolFiles, "SMS", "Manage the files waiting in the text-message spool"},
    {kUserRegistration, "User Registration", "Start the user registration program"},
    {kPluginManager, "Plugin Manager", "Register plug-in programs"},
    {kConfigWizard, "Vantrell Configuration Wizard", "Run the configuration wizard"},
    {kHandlerWizard, "Handler Wizard", "Run the handler wizard"},
    {kUserGuide, "Vantrell User Guide", "Open the user guide"},
    {kExit, "Exit", "Stop the gateway and quit"},
    {kNew, "New", "Open a further set of log windows"},
    {kHelpContents, "Help", "Show the console's help"},
    {kHelpFinder, "Help Topics", "Show the console's help"},
    {kDefaultHelp, "Help", "Show the console's help"},
    {kContextHelp, "Context Help", "Click an item to see what it does"},
};

// The first entry with the id wins; nullptr when no entry has it.
const Caption* FindCaption(int id) {
    for (const Caption& caption : kCaptions) {
        if (caption.Id == id) {
            return &caption;
        }
    }
    return nullptr;
}

}  // namespace

// Entry n here is MenuPosition n, e.g. Tools at 5 and Exit at 8. The Exit position has no items
// and carries kExit as its Command. "&&" shows a single ampersand, and the Plugins pop-up starts
// with a placeholder that ApplyLoginResult replaces.
CMainFrameMenus::CMainFrameMenus() {
    m_Popups = {
        {"&Properties",
         {{kSystemProperties, "System &Properties"},
          {kServersAndSpoolers, "&Servers && Spoolers"},
          {kSmsServices, "S&MS Services"},
          {kScriptRegistration, "Script &Registration"},
          {kUserServiceAccess, "&User Service Access"}}},
        {"&Maintanance",
         {{kMobileNumbers, "Mobile &Number(s) Maintenance"},
          {kPopServerMapping, "&Pop Server Mapping"},
          {kSeparator, ""},
          {kMulticastUsers, "Manage &Multicast Users"},
          {kVantrellUsers, "Manage &Vantrell Users"},
          {kSpoolFiles, "SMS"}}},
        {"Sp&ool Processors",
         {{kStartStopSmsSpooler, "Start/Stop &SMS Processor"},
          {kStartStopMailSpooler, "Start/Stop &Mail Processor"},
          {kStartStopErrorSpooler, "Start/Stop &Error Processor"},
          {kStartStopServiceRequestSpooler, "Start/Stop Service &Request Processor"}}},
        {"&Servers",
         {{kStartStopMailServer, "Start/Stop &Mail Server"},
          {kStartStopWebServer, "Start/Stop &Web Server"},
          {kStartStopMulticastServer, "Start/Stop M&ulticast Server"},
          {kStartStopPollServer, "Start/Stop &Tolvarn Server"},
          {kStartStopScheduledServices, "Start/Stop Scheduled Services Server"}}},
        {"&View Log",
         {{kViewAllLog, "&All Log"},
          {kViewMailLog, "&Mail Log"},
          {kViewWebLog, "&Web Log"},
          {kViewSmsLog, "&SMS Log"},
          {kViewErrorLog, "&Error Log"},
          {kViewNotificationLog, "&Notification Log"}}},
        {"&Tools", {{kUserRegistration, "&User Registration"}, {kPluginManager, "Plugin Manager"}}},
        {"P&lugins", {{kPluginsPlaceholder, "Plugins"}}},
        {"&Config Wizards",
         {{kConfigWizard, "Vantrell Configuration Wizard"}, {kHandlerWizard, "Handler Wizard"}}},
        {"E&xit", {}, kExit},
        {"&Help", {{kUserGuide, "Vantrell User &Guide"}, {kSeparator, ""}, {kAbout, "&About Vantrell"}}},
    };
}

// Popup() uses at(), so a position outside the menu bar throws std::out_of_range.
bool CMainFrameMenus::HasItem(int position, int id) const {
    const auto& items = Popup(position).Items;
    return std::any_of(items.begin(), items.end(), [id](const MenuItem& item) { return item.Id == id; });
}

// The erase-remove drops every item with the id; an absent id leaves the pop-up unchanged.
void CMainFrameMenus::Remove(int position, int id) {
    auto& items = At(position).Items;
    items.erase(
        std::remove_if(items.begin(), items.end(), [id](const MenuItem& item) { return item.Id == id; }),
        items.end());
}

// Only the multicast users button and the properties drop-down depend on the login; every other id
// reports visible.
bool CMainFrameMenus::IsMainButtonVisible(int id) const {
    if (id == kMulticastUsers) {
        return m_bMulticastButtonVisible;
    }
    if (id == kPropertiesDropDown) {
        return m_bPropertiesButtonVisible;
    }
    return true;
}

void CMainFrameMenus::ApplyLoginResult(std::int32_t role, std::vector<MenuItem> plugin_programs) {
    using namespace MenuPosition;
    // The plug-in pop-up is replaced for every role, nobody included.
    At(kPlugins).Items = std::move(plugin_programs);
    // Nobody hides both role-dependent buttons and the server toolbar, and greys the
    // configuration, spooler, server and Exit positions. View Log, Tools, Config Wizards and Help
    // are never greyed by any role.
    if (role == 0) {
        m_bMulticastButtonVisible = false;
        m_bPropertiesButtonVisible = false;
        m_bServerToolbarVisible = false;
        for (int position : {kProperties, kMaintenance, kSpoolProcessors, kServers, kExitItem}) {
            At(position).Enabled = false;
        }
        Remove(kTools, kPluginManager);
    } else if (role == 1) {
        m_bPropertiesButtonVisible = true;
        m_bMulticastButtonVisible = false;
        m_bServerToolbarVisible = true;
        for (int position : {kProperties, kSpoolProcessors, kServers, kExitItem}) {
            At(position).Enabled = true;
        }
        At(kMaintenance).Enabled = false;
        // Removes four of the five Properties items, leaving only SMS Services; the administrator
        // branch detects this by the pop-up's size.
        for (int id : {kSystemProperties, kServersAndSpoolers, kScriptRegistration, kUserServiceAccess}) {
            Remove(kProperties, id);
        }
        Remove(kTools, kPluginManager);
    } else {
        m_bMulticastButtonVisible = true;
        m_bPropertiesButtonVisible = true;
        m_bServerToolbarVisible = true;
        for (int position : {kProperties, kMaintenance, kSpoolProcessors, kServers, kPlugins, kExitItem}) {
            At(position).Enabled = true;
        }
        auto& properties = At(kProperties).Items;
        // One item or fewer means a user result removed the four. They are put back around SMS
        // Services in the constructor's order, without access keys: [SMS Services] becomes System
        // Properties, Servers && Spoolers, SMS Services, Script Registration, User Service Access.
        // With all five present, nothing is added.
        if (properties.size() <= 1) {
            properties.insert(properties.begin(), {{kSystemProperties, "System Properties"},
                                                   {kServersAndSpoolers, "Servers && Spoolers"}});
            properties.push_back({kScriptRegistration, "Script Registration"});
            properties.push_back({kUserServiceAccess, "User Service Access"});
        }
        auto& tools = At(kTools).Items;
        // Tools holds two items from the constructor and one after Plugin Manager was removed. It
        // is re-added only in that case, so repeated administrator results add no duplicate.
        if (tools.size() == 1) {
            tools.push_back({kPluginManager, "Plugin Manager"});
        }
    }
}

// Built once on the first call; the returned reference stays valid for the rest of the program.
const std::vector<int>& CMainFrameMenus::MainToolbar() {
    static const std::vector<int> ids = {
        kViewAllLog,   kViewWebLog, kViewMailLog,    kViewNotificationLog, kViewMulticastLog, kViewSmsLog,
        kViewErrorLog, kSeparator,  kMulticastUsers, kPropertiesDropDown,  kLoginLogout,      kAbout};
    return ids;
}

const std::vector<int>& CMainFrameMenus::ServerToolbar() {
    // The separators split off the SMS spooler from the servers and from the other spoolers. This
    // toolbar uses the toolbar variant of the service request command.
    static const std::vector<int> ids = {kStartStopWebServer,
                                         kStartStopMailServer,
                                         kStartStopMailPollScheduler,
                                         kStartStopMulticastServer,
                                         kStartStopPollServer,
                                         kSeparator,
                                         kStartStopSmsSpooler,
                                         kSeparator,
                                         kStartStopErrorSpooler,
                                         kStartStopMailSpooler,
                                         kStartStopServiceRequestSpoolerToolbar};
    return ids;
}

// Returns -1 for commands that toggle no component, e.g. kViewAllLog.
int ComponentOfCommand(int id) {
    for (const ComponentCommand& command : kComponentCommands) {
        if (command.Id == id) {
            return command.Flag;
        }
    }
    return -1;
}

// The slot is the command's position in kLogCommands, so kViewMailLog gives 1.
int LogSlotOfCommand(int id) {
    for (int slot = 0; slot < kLogTypeCount; ++slot) {
        if (kLogCommands[slot] == id) {
            return slot;
        }
    }
    return -1;
}

// Start/stop commands that have status texts pick the running or the stopped text by their flag.
// Other commands fall back to their caption's description, or to the caption itself when the
// description is empty; an unknown id gives "".
std::string CommandStatusText(int id, const std::array<bool, kComponentCount>& running) {
    for (const StatusText& text : kStatusTexts) {
        if (text.Id == id) {
            // at() throws std::out_of_range if a flag lies outside the running array.
            const int flag = ComponentOfCommand(id);
            return running.at(static_cast<std::size_t>(flag)) ? text.Running : text.Stopped;
        }
    }
    const Caption* caption = FindCaption(id);
    if (caption == nullptr) {
        return "";
    }
    // E.g. kStartStopScheduledServices has no status text and an empty description, so the status
    // bar shows "Start/Stop Scheduled Services Server".
    return *caption->Description != '\0' ? caption->Description : caption->Text;
}

std::string CommandCaption(int id) {
    // Gives "" for ids with no caption, such as kSeparator or a plug-in program id.
    const Caption* caption = FindCaption(id);
    return caption != nullptr ? caption->Text : "";
}

// main_frame_commands.h: the main window's commands, menus and toolbars as data, and how a login
// result changes them; the windows only draw what this says.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/main_frame_controller.h"

// Command ids of the menus and toolbars.
namespace Command {
inline constexpr int kStartStopWebServer = 32772;
inline constexpr int kEditProperties = 32775;
inline constexpr int kStartStopMailServer = 32773;
inline constexpr int kStartStopMailPollScheduler = 32774;
inline constexpr int kStartStopSmsSpooler = 32778;
inline constexpr int kStartStopErrorSpooler = 32779;
inline constexpr int kStartStopMailSpooler = 32780;
inline constexpr int kStartStopMulticastServer = 32796;
inline constexpr int kStartStopPollServer = 32801;
inline constexpr int kStartStopPollServerToo = 32812;
inline constexpr int kStartStopServiceRequestSpooler = 32826;
inline constexpr int kStartStopServiceRequestSpoolerToolbar = 32810;
inline constexpr int kStartStopScheduledServices = 32844;
inline constexpr int kViewAllLog = 32785;
inline constexpr int kViewWebLog = 32790;
inline constexpr int kViewMailLog = 32791;
inline constexpr int kViewNotificationLog = 32792;
inline constexpr int kViewSmsLog = 32793;
inline constexpr int kViewErrorLog = 32794;
inline constexpr int kViewMulticastLog = 32795;
inline constexpr int kMulticastUsers = 32797;
inline constexpr int kReloadSubscribers = 32798;
inline constexpr int kLoginLogout = 32799;
inline constexpr int kMobileNumbers = 32802;
inline constexpr int kSystemProperties = 32804;
inline constexpr int kServersAndSpoolers = 32805;
inline constexpr int kFilterProperties = 32806;
inline constexpr int kPropertiesDropDown = 32807;
inline constexpr int kPopServerMapping = 32808;
inline constexpr int kSmsServices = 32814;
inline constexpr int kScriptRegistration = 32815;
inline constexpr int kVantrellUsers = 32816;
inline constexpr int kUserServiceAccess = 32817;
inline constexpr int kUserGuide = 32819;
inline constexpr int kUserRegistration = 32825;
inline constexpr int kPluginManager = 32828;
inline constexpr int kHandlerWizard = 32841;
inline constexpr int kConfigWizard = 32843;
inline constexpr int kSpoolFiles = 32846;
inline constexpr int kNew = 57600;
inline constexpr int kAbout = 57664;
inline constexpr int kExit = 57665;
inline constexpr int kHelpFinder = 57667;
inline constexpr int kDefaultHelp = 57669;
inline constexpr int kHelpContents = 57670;
inline constexpr int kContextHelp = 57671;
inline constexpr int kFirstPluginProgram = 2025;
inline constexpr int kLastPluginProgram = 2075;
inline constexpr int kPluginsPlaceholder = 65535;
inline constexpr int kSeparator = 0;
}  // namespace Command

// Menu bar positions a login result addresses.
namespace MenuPosition {
inline constexpr int kProperties = 0;
inline constexpr int kMaintenance = 1;
inline constexpr int kSpoolProcessors = 2;
inline constexpr int kServers = 3;
inline constexpr int kViewLog = 4;
inline constexpr int kTools = 5;
inline constexpr int kPlugins = 6;
inline constexpr int kConfigWizards = 7;
inline constexpr int kExitItem = 8;
inline constexpr int kHelp = 9;
inline constexpr int kCount = 10;
}  // namespace MenuPosition

struct MenuItem {
    int Id = Command::kSeparator;  // kSeparator: a separator line
    std::string Text;              // with its "&" access-key mark
};

// One position of the menu bar: a pop-up, or (Exit) a single command.
struct MenuPopup {
    std::string Title;
    std::vector<MenuItem> Items;
    int Command = Command::kSeparator;  // the command of a position that is no pop-up
    bool Enabled = true;
};

// Owned by the main window; the user-interface thread. The menu bar, the two toolbars' visibility as
// login results leave them, and the plug-in programs pop-up.
class CMainFrameMenus {
public:
    CMainFrameMenus();  // the menu bar as it starts, every position enabled

    // Greys, hides and rebuilds as the role requires (0 nobody, 1 user, else administrator).
    // `plugin_programs` is the rebuilt plug-in programs pop-up.
    void ApplyLoginResult(std::int32_t role, std::vector<MenuItem> plugin_programs);

    const std::vector<MenuPopup>& Popups() const { return m_Popups; }
    const MenuPopup& Popup(int position) const { return m_Popups.at(static_cast<std::size_t>(position)); }
    bool HasItem(int position, int id) const;
    bool IsMainButtonVisible(int id) const;  // 32797 and 32807 may be hidden; the rest always show
    bool IsServerToolbarVisible() const { return m_bServerToolbarVisible; }

    // Button ids of the two toolbars, kSeparator for a separator.
    static const std::vector<int>& MainToolbar();
    static const std::vector<int>& ServerToolbar();

private:
    MenuPopup& At(int position) { return m_Popups.at(static_cast<std::size_t>(position)); }
    void Remove(int position, int id);

    std::vector<MenuPopup> m_Popups;
    bool m_bMulticastButtonVisible = true;
    bool m_bPropertiesButtonVisible = true;
    bool m_bServerToolbarVisible = true;
};

// The running flag a start/stop command toggles; -1 for any other command.
int ComponentOfCommand(int id);
// The log slot a view command activates; -1 for any other command.
int LogSlotOfCommand(int id);
// The status bar's text for a command: for the start/stop commands it follows the running flag;
// for the others it is the command's own short description.
std::string CommandStatusText(int id, const std::array<bool, kComponentCount>& running);
// A short caption of a command for tool tips and accessible names ("All Log", "Start/Stop SMS Processor").
std::string CommandCaption(int id);

// console_managers.cpp: the main window's commands that open the list managers.
#include "host/console/console_managers.h"

#include "host/core/main_frame_commands.h"

// Each command copies the context getter and calls it only when the command runs, so a manager
// opens with the context of that moment rather than that of installation. An entry already stored
// under the same command number is replaced.
void InstallConsoleManagers(std::map<int, std::function<void()>>& commands,
                            const std::function<ConsoleContext()>& context) {
    commands[Command::kMobileNumbers] = [context] { OpenMobileUserManager(context()); };
    // The second argument chooses the list: 2 opens the multicast users and 1 the console users.
    commands[Command::kMulticastUsers] = [context] { OpenUserManager(context(), 2); };
    commands[Command::kVantrellUsers] = [context] { OpenUserManager(context(), 1); };
    commands[Command::kUserServiceAccess] = [context] { OpenServiceAccessList(context()); };
    commands[Command::kPopServerMapping] = [context] { OpenPopServerManager(context()); };
    // Handler type 1 opens the SMS service libraries and 2 the registered scripts.
    commands[Command::kSmsServices] = [context] { OpenHandlerManager(context(), 1); };
    commands[Command::kScriptRegistration] = [context] { OpenHandlerManager(context(), 2); };
    commands[Command::kSpoolFiles] = [context] { OpenSpoolFileManager(context()); };
    commands[Command::kPluginManager] = [context] { OpenPluginManager(context()); };
}

// console_managers.h: opening the console's list managers and dialogs, and plugging them into the main
// window's commands.
#pragma once
#include <functional>
#include <map>

#include "host/console/console_context.h"

// Each opens its modal dialog over a fresh model and returns when it closes.
void OpenMobileUserManager(const ConsoleContext& context);
void OpenUserManager(const ConsoleContext& context, int user_type);  // 2 multicast, 1 console users
void OpenServiceAccessList(const ConsoleContext& context);
void OpenPopServerManager(const ConsoleContext& context);
void OpenHandlerManager(const ConsoleContext& context, int handler_type);  // 1 libraries, 2 scripts
void OpenSpoolFileManager(const ConsoleContext& context);
void OpenPluginManager(const ConsoleContext& context);

// Sets the commands of the managers in the main window's map; `context` is asked at each opening.
void InstallConsoleManagers(std::map<int, std::function<void()>>& commands,
                            const std::function<ConsoleContext()>& context);

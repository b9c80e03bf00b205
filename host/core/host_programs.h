// host_programs.h: the programs the main window starts: the operator's plug-in programs (registry
// list Plugins), the wizards (Wizards) and the user registration program. Every start goes through
// ProgramLauncher: posix_spawn, an argument vector, an absolute path to an existing executable.
#pragma once
#include <string>
#include <vector>

#include "host/core/main_frame_commands.h"

// The plug-in programs pop-up: one item per entry "#1".. of Plugins, command id 2025 + k for entry
// k + 1, up to the first empty Name; an entry that does not open leaves its id unused. Registry
// failures show their message (CheckRegistryResult) and give no items. The user-interface thread.
std::vector<MenuItem> ReadPluginPrograms();

// Starts the plug-in program of command `id` (2025..2075) in its own folder without waiting; an id
// beyond the last entry starts the last one. False when the list cannot be read or the program may
// not or cannot start (the reason is in the host's debug log).
bool StartPluginProgram(int id);

// Starts the Wizards entry whose Name is `name` exactly, without waiting. False only when the list
// cannot be read ("Invalid Wizard" or "Error in reading Registry value" in the debug log).
bool RunWizard(const std::string& name);

// Starts the user registration program ("User Registration" folder below the current folder).
bool StartUserRegistration();
// Its path.
std::string UserRegistrationProgram();

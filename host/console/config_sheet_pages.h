// config_sheet_pages.h: the configuration sheet filled for each of the main window's settings commands.
#pragma once
#include <memory>

#include "host/console/config_sheet.h"
#include "host/console/console_context.h"

// "System &Properties": the pages the main window offers for the gateway's settings, in tab order.
std::unique_ptr<CConfigSheet> MakeSystemPropertiesSheet(IConsolePrompt* prompt, QWidget* parent);
// "&Servers && Spoolers": "Server Configuration" and "Spool Processing Configuration".
std::unique_ptr<CConfigSheet> MakeServersAndSpoolersSheet(IConsolePrompt* prompt, QWidget* parent);
// The filter command: "Filter Manager" alone; `context` gives its blocking lists the database and its
// Apply the restarts.
std::unique_ptr<CConfigSheet> MakeFilterSheet(IConsolePrompt* prompt, QWidget* parent,
                                              const ConsoleContext& context);

// The sheet of a settings command (32804, 32805 or 32806); nullptr for any other command.
std::unique_ptr<CConfigSheet> MakeConfigSheet(int command, IConsolePrompt* prompt, QWidget* parent,
                                              const ConsoleContext& context);

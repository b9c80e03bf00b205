// config_sheet_pages.h: the configuration sheet filled for each of the main window's settings commands.
#pragma once
#include <memory>

#include "host/console/config_sheet.h"

// "System &Properties": the pages the main window offers for the gateway's settings, in tab order.
std::unique_ptr<CConfigSheet> MakeSystemPropertiesSheet(IConsolePrompt* prompt, QWidget* parent);
// "&Servers && Spoolers": "Server Configuration" and "Spool Processing Configuration".
std::unique_ptr<CConfigSheet> MakeServersAndSpoolersSheet(IConsolePrompt* prompt, QWidget* parent);

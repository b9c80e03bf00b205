// wizard_finish.h: what Finish hands to the configuration component, and in which order.
#pragma once
#include <string>
#include <vector>

#include "wizard/config_writer.h"
#include "wizard/port_settings.h"

// The values the wizard window collected, as its controls hold them.
struct WizardValues {
    std::string ComPort;      // the summary's port label ("COM3", "ttyUSB0", "")
    std::string CountryCode;  // the summary's country code, "+" in front
    std::string MessageSize;
    std::string SmscNumber;
    PortSettings Port;
    std::string SmtpServer;
    std::vector<std::string> Domains;  // list order
};

// The port number for the component: what follows "COM" in a label that begins with "COM", else "".
std::string ComPortNumber(const std::string& label);

// Calls the component's eight operations in order (texts trimmed) and returns ApplyConfiguration's
// result.
int FinishConfiguration(const WizardValues& values, ConfigWriter& writer);

// The trimmed country code with "+" in front unless it already begins with one.
std::string SummaryCountryCode(const std::string& text);

// Blanks (space, tab, line ends) off both ends.
std::string TrimText(const std::string& text);

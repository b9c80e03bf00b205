// port_settings.h: the five serial port settings the wizard offers and the settings text the serial
// library reads with "%d,%d,%c,%d,%c" (for example "9600,8,N,1,H").
#pragma once
#include <string>
#include <vector>

// A plain value; the texts are the list entries as shown.
struct PortSettings {
    std::string BitsPerSecond = "9600";
    std::string DataBits = "8";
    std::string Parity = "None";
    std::string StopBits = "1";
    std::string FlowControl = "Hardware";

    // Bits per second, data bits, the parity's first letter, stop bits, the flow control's first
    // letter, joined with commas.
    std::string SettingsText() const;

    bool operator==(const PortSettings&) const = default;

    static const std::vector<std::string>& BitsPerSecondChoices();
    static const std::vector<std::string>& DataBitsChoices();
    static const std::vector<std::string>& ParityChoices();
    // Only whole numbers: the serial library reads the stop bits as an integer, and "1.5" would end
    // its parse before the flow-control letter.
    static const std::vector<std::string>& StopBitsChoices();
    static const std::vector<std::string>& FlowControlChoices();
};

// Whether `text` is a settings text the serial library can apply in full: five fields, numbers
// where it reads numbers, stop bits 1 or 2.
bool IsValidSettingsText(const std::string& text);

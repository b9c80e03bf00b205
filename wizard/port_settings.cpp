/*
 * Turns the five chosen settings into the comma-joined text the serial library reads, and checks
 * such texts. Each choice list is a function-local static that is built on first use and returned
 * by reference. Parity and flow control shrink to their first letter, so "None" becomes "N" and
 * "Software" becomes "S".
 */
#include "wizard/port_settings.h"

#include <cstdio>

namespace {

std::string FirstLetter(const std::string& text) {
    // An empty choice gives an empty field, which leaves the text with one field missing.
    return text.empty() ? std::string() : text.substr(0, 1);
}

}  // namespace

std::string PortSettings::SettingsText() const {
    return BitsPerSecond + "," + DataBits + "," + FirstLetter(Parity) + "," + StopBits + "," +
           FirstLetter(FlowControl);
}

const std::vector<std::string>& PortSettings::BitsPerSecondChoices() {
    static const std::vector<std::string> choices{"110",    "300",    "1200",  "2400",  "4800",
                                                  "9600",   "19200",  "38400", "57600", "115200",
                                                  "230400", "460800", "921600"};
    return choices;
}

const std::vector<std::string>& PortSettings::DataBitsChoices() {
    static const std::vector<std::string> choices{"5", "6", "7", "8"};
    return choices;
}

const std::vector<std::string>& PortSettings::ParityChoices() {
    static const std::vector<std::string> choices{"Even", "Odd", "None", "Mark", "Space"};
    return choices;
}

const std::vector<std::string>& PortSettings::StopBitsChoices() {
    static const std::vector<std::string> choices{"1", "2"};
    return choices;
}

const std::vector<std::string>& PortSettings::FlowControlChoices() {
    static const std::vector<std::string> choices{"Hardware", "Software"};
    return choices;
}

bool IsValidSettingsText(const std::string& text) {
    int bits = 0;
    int dataBits = 0;
    int stopBits = 0;
    char parity = 0;
    char flow = 0;
    int used = 0;
    // %n stores how many characters were consumed and is not counted in sscanf's return value of
    // 5. Comparing that count with the length rejects trailing text such as ",X". When the parse
    // stops early, `used` stays 0.
    if (std::sscanf(text.c_str(), "%d,%d,%c,%d,%c%n", &bits, &dataBits, &parity, &stopBits, &flow, &used) !=
            5 ||
        static_cast<size_t>(used) != text.size()) {
        return false;
    }
    // Only the speed, data bits and stop bits are range-checked; the parity and flow characters
    // may be any character.
    return bits > 0 && dataBits >= 5 && dataBits <= 8 && (stopBits == 1 || stopBits == 2);
}

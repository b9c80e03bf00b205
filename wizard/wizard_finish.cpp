/*
 * Turns the values the wizard collected into calls on a ConfigWriter: the six setters, then one
 * AddMailingDomain per domain in list order, then ApplyConfiguration last. The helpers trim
 * blanks, take the number out of a "COM" port label and put one "+" before a country code.
 */
#include "wizard/wizard_finish.h"

std::string TrimText(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return "";
    }
    // For " 160 " the first non-blank is at 1 and the last at 3, so substr(1, 3) gives "160".
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string ComPortNumber(const std::string& label) {
    return label.rfind("COM", 0) == 0 ? label.substr(3) : std::string();
}

std::string SummaryCountryCode(const std::string& text) {
    const std::string code = TrimText(text);
    return code.rfind('+', 0) == 0 ? code : "+" + code;
}

int FinishConfiguration(const WizardValues& values, ConfigWriter& writer) {
    writer.SetComPort(ComPortNumber(values.ComPort));
    writer.SetCountryCode(values.CountryCode);
    writer.SetMessageSize(TrimText(values.MessageSize));
    writer.SetSmscNumber(TrimText(values.SmscNumber));
    writer.SetPortSettings(values.Port.SettingsText());
    writer.SetSmtpServer(TrimText(values.SmtpServer));
    for (const std::string& domain : values.Domains) {
        writer.AddMailingDomain(domain);
    }
    // The domain count goes into ApplyConfiguration by reference, and whatever the writer leaves
    // there is what this returns.
    int result = static_cast<int>(values.Domains.size());
    writer.ApplyConfiguration(result);
    return result;
}

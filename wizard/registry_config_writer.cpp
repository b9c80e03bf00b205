// The configuration component over the instance registry: collects the values and stores them in one
// registry write at ApplyConfiguration, so a failure leaves the configuration as it was.
#include <cstdio>
#include <string>
#include <vector>

#include "common/registry_layout.h"
#include "platform/registry_store.h"
#include "wizard/config_writer.h"
#include "wizard/port_settings.h"

namespace RL = RegistryLayout;

namespace {

// A whole number from ASCII digits only, within [low, high]; false for anything else.
bool ParseNumber(const std::string& text, int low, int high, int& number) {
    // Six digits keep the value below 1,000,000, so the int cannot overflow before the range
    // check. Signs and spaces are refused, while leading zeros pass ("007" gives 7).
    if (text.empty() || text.size() > 6) {
        return false;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) {
        return false;
    }
    number = value;
    return true;
}

// Gives a registry-text key header, "[<root>\<relative>]".
std::string KeyLine(const std::string& relative) {
    return "[" + std::string(RL::kRoot) + "\\" + relative + "]\n";
}

std::string StringLine(const std::string& name, const std::string& text) {
    // Both the name and the text are escaped; the tests read "mail\"]\n[x]\\y" back unchanged.
    return "\"" + RegistryStore::EscapeRegistryText(name) + "\"=\"" +
           RegistryStore::EscapeRegistryText(text) + "\"\n";
}

std::string DwordLine(const std::string& name, int number) {
    char digits[16];
    // Gives eight lowercase hex digits, so 160 becomes "000000a0". The name is written unescaped,
    // which holds only for layout constants.
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(number));
    return "\"" + name + "\"=dword:" + digits + "\n";
}

class RegistryConfigWriter final : public ConfigWriter {
public:
    // The setters only store their values; nothing is checked or written until ApplyConfiguration.
    void SetComPort(const std::string& port) override { m_Port = port; }
    void SetCountryCode(const std::string& code) override { m_CountryCode = code; }
    void SetMessageSize(const std::string& size) override { m_MessageSize = size; }
    void SetSmscNumber(const std::string& number) override { m_SmscNumber = number; }
    void SetPortSettings(const std::string& settings) override { m_PortSettings = settings; }
    void SetSmtpServer(const std::string& server) override { m_SmtpServer = server; }
    void AddMailingDomain(const std::string& domain) override { m_Domains.push_back(domain); }

    // `result` is in-out: on entry it is the number of domains the caller expects, and on exit it
    // is one of the three result constants.
    void ApplyConfiguration(int& result) override {
        std::string text;
        if (!BuildText(result, text)) {
            result = kConfigValuesRefused;
            return;
        }
        std::string error;
        result = RegistryStore::ImportText(text, error) == kRegistrySuccess ? kConfigApplied
                                                                            : kConfigRegistryNotWritable;
    }

private:
    // The registry text of every value; false when a value would not work where it is read.
    bool BuildText(int domainCount, std::string& text) const {
        int port = 0;
        // With an empty port no Port line is written, so the stored Port values stay as they are.
        const bool numberedPort = !m_Port.empty();
        if (numberedPort &&
            !ParseNumber(m_Port, WizardRegistry::kComPortMin, WizardRegistry::kComPortMax, port)) {
            return false;
        }
        // The feeders cut messages into parts of this size: 0 would divide by zero there.
        int size = 0;
        if (!ParseNumber(m_MessageSize, WizardRegistry::kMessageSizeMin, WizardRegistry::kMessageSizeMax,
                         size)) {
            return false;
        }
        if (!IsValidSettingsText(m_PortSettings)) {
            return false;
        }
        // A caller whose count differs from the number of AddMailingDomain calls is refused.
        if (domainCount != static_cast<int>(m_Domains.size())) {
            return false;
        }
        for (const std::string& domain : m_Domains) {
            if (domain.empty()) {
                return false;  // readers stop at the first empty domain and would lose the rest
            }
        }

        // Empty texts add no line, so the values already stored under those names stay.
        text = KeyLine(RL::System::kKey);
        if (!m_CountryCode.empty()) {
            text += StringLine(WizardRegistry::kCountryCode, m_CountryCode);
        }
        if (!m_SmscNumber.empty()) {
            text += StringLine(WizardRegistry::kSMSCNumber, m_SmscNumber);
        }
        if (!m_SmtpServer.empty()) {
            text += StringLine(RL::System::kSmtpServer, m_SmtpServer);
        }
        // The port and the settings go to the GSM modem keys of both the feeders and the
        // receivers.
        for (const char* channels : {RL::Feeders::kKey, RL::Receivers::kKey}) {
            text += KeyLine(std::string(channels) + "\\" + RL::Channel::kGSMModem);
            if (numberedPort) {
                text += DwordLine(RL::Channel::kPort, port);
            }
            text += StringLine(RL::Channel::kParams, m_PortSettings);
            // This compares pointers, which works because `channels` takes the very constants
            // listed above.
            if (channels == RL::Feeders::kKey) {
                text += DwordLine(RL::Channel::kMsgSize, size);
            }
        }
        if (!m_Domains.empty()) {
            // A "[-key]" line deletes Domains before it is rebuilt, so older numbered entries
            // beyond the new count do not survive. With no domains, the stored list is kept.
            text += "[-" + std::string(RL::kRoot) + "\\" + RL::Domains::kKey + "]\n";
            text += KeyLine(RL::Domains::kKey);
            for (size_t n = 0; n < m_Domains.size(); ++n) {
                // Value names run 1..n in the order the domains were added.
                text += StringLine(std::to_string(n + 1), m_Domains[n]);
            }
        }
        return true;
    }

    std::string m_Port;
    std::string m_CountryCode;
    std::string m_MessageSize;
    std::string m_SmscNumber;
    std::string m_PortSettings;
    std::string m_SmtpServer;
    std::vector<std::string> m_Domains;
};

}  // namespace

std::unique_ptr<ConfigWriter> CreateRegistryConfigWriter() {
    return std::make_unique<RegistryConfigWriter>();
}

#include "pollserver/message_poller_factory.h"

#include <algorithm>
#include <cctype>

#include "pollserver/pollers/simulator_message_poller.h"
#include "pollserver/pollers/smpp_message_poller.h"
#include "pollserver/tolvarn_log.h"

namespace {

// Receiver protocols the configuration may name but this build does not carry yet.
constexpr const char* kNotBuiltYet[] = {"GSMMODEM", "GSMPHONE", "CDMAMODEM", "DATABASE", "XML"};

std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

std::unique_ptr<CMessagePoller> CreateMessagePoller(const std::string& protocol, std::string& why_none) {
    const std::string name = UpperCase(protocol);
    if (name == "SIMULATOR") {
        return std::make_unique<CSimulatorMessagePoller>(&TolvarnDebugLog());
    }
    if (name == "SMPP") {
        return std::make_unique<CSMPPMessagePoller>(&TolvarnDebugLog());
    }
    if (name.empty()) {
        why_none = "no receiver: Receivers\\Protocol is empty";
        return nullptr;
    }
    for (const char* known : kNotBuiltYet) {
        if (name == known) {
            why_none = "no receiver: the " + name + " receiver is not available in this build";
            return nullptr;
        }
    }
    why_none = "no receiver: unknown protocol \"" + protocol + "\"";
    return nullptr;
}

#include "textsender/feeders/feeder_factory.h"

#include <strings.h>

#include "textsender/feeders/simulator_message_feeder.h"
#include "textsender/feeders/smpp_message_feeder.h"

namespace {

enum class Channel {
    kNone,  // listed, but no channel (TAP, CIMD2) or not built yet
    kSimulator,
    kSmpp,
};

struct ProtocolEntry {
    const char* name;
    Channel channel;
};

// In the order names are compared; the first match decides. Channels whose classes do not exist yet
// give none until they are built.
constexpr ProtocolEntry kProtocols[] = {
    {"SMPP", Channel::kSmpp},
    {"GSMMODEM", Channel::kNone},
    {"GSMPHONE", Channel::kNone},
    {"BSNLWEB", Channel::kNone},
    {"TAP", Channel::kNone},
    {"SIMULATOR", Channel::kSimulator},
    {"CIMD2", Channel::kNone},
    {"HTTP", Channel::kNone},
    {"GLOBALSMS", Channel::kNone},
    {"HTTP3", Channel::kNone},
    {"HTTP4", Channel::kNone},
    {"CDMAMODEM", Channel::kNone},
    {"DATABASE", Channel::kNone},
    {"HTTP6", Channel::kNone},
    {"HTTP7", Channel::kNone},
    {"HTTP9", Channel::kNone},
    {"Clickatell_HTTP", Channel::kNone},
};

const ProtocolEntry* Find(const std::string& protocol) {
    for (const ProtocolEntry& entry : kProtocols) {
        if (::strcasecmp(entry.name, protocol.c_str()) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

bool IsKnownFeederProtocol(const std::string& protocol) {
    return Find(protocol) != nullptr;
}

std::unique_ptr<CMessageFeeder> MakeMessageFeeder(const std::string& protocol, CDebugLog* log) {
    const ProtocolEntry* entry = Find(protocol);
    if (entry == nullptr) {
        return nullptr;
    }
    switch (entry->channel) {
        case Channel::kSimulator:
            return std::make_unique<CSimulatorMessageFeeder>(log);
        case Channel::kSmpp:
            return std::make_unique<CSMPPMessageFeeder>(log);
        case Channel::kNone:
            break;
    }
    return nullptr;
}

// message_poller_factory.h: the one place that maps a receiver protocol name to a receiver class.
#pragma once
#include <memory>
#include <span>
#include <string>

#include "pollserver/pollers/message_poller.h"

// One receiver class: the protocol's name as the protocol table (common/channel/protocol_table.h)
// spells it, and the function that makes it.
struct PollerMaker {
    const char* Name;
    std::unique_ptr<CMessagePoller> (*Make)();
};

// Every receiver this build makes.
std::span<const PollerMaker> PollerMakers();

// The receiver `protocol` names (without regard to case), or null with the reason in `why_none`:
// an empty name (receiving is off), or an unknown name or a receiver this build does not have yet,
// both followed by the list of receivers this build has.
std::unique_ptr<CMessagePoller> CreateMessagePoller(const std::string& protocol, std::string& why_none);

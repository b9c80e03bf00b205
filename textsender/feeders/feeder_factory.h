// feeder_factory.h: the one place that maps a protocol name to a channel class.
#pragma once
#include <memory>
#include <span>
#include <string>

#include "textsender/feeders/message_feeder.h"

class CDebugLog;

// One channel class: the protocol's name as the protocol table (common/channel/protocol_table.h)
// spells it, and the function that makes it.
struct FeederMaker {
    const char* Name;
    std::unique_ptr<CMessageFeeder> (*Make)(CDebugLog* log);
};

// Every channel this build makes.
std::span<const FeederMaker> FeederMakers();

// The channel for `protocol` (compared without regard to case), or null when there is none: "TAP",
// "CIMD2", unknown names, and the channels not built yet. Any thread; the caller owns the result.
std::unique_ptr<CMessageFeeder> MakeMessageFeeder(const std::string& protocol, CDebugLog* log);

// True when `protocol` is a sending protocol of the protocol table (whether or not a channel exists
// for it yet).
bool IsKnownFeederProtocol(const std::string& protocol);

// Why `protocol` gives no channel, in words for the operator: the value as configured (control bytes
// written out, cut to a few dozen characters), that no such sending channel exists, and the channels
// this build has. "" when it gives one.
std::string WhyNoFeeder(const std::string& protocol);

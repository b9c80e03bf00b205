// feeder_factory.h: the one place that maps a protocol name to a channel class.
#pragma once
#include <memory>
#include <string>

#include "textsender/feeders/message_feeder.h"

class CDebugLog;

// The channel for `protocol` (compared without regard to case, in the fixed order of the protocol
// table), or null when there is none: "TAP", "CIMD2", unknown names, and the channels not built yet.
// Any thread; the caller owns the result.
std::unique_ptr<CMessageFeeder> MakeMessageFeeder(const std::string& protocol, CDebugLog* log);

// True when `protocol` is one of the names of the protocol table (whether or not a channel exists
// for it yet).
bool IsKnownFeederProtocol(const std::string& protocol);

// message_poller_factory.h: the one place that maps a receiver protocol name to a receiver class.
#pragma once
#include <memory>
#include <string>

#include "pollserver/pollers/message_poller.h"

// The receiver `protocol` names (without regard to case), or null with the reason in `why_none`:
// an empty or unknown name, or a receiver this build does not have yet.
std::unique_ptr<CMessagePoller> CreateMessagePoller(const std::string& protocol, std::string& why_none);

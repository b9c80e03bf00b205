// channel_settings.h: the settings of one channel (registry Feeders\<Protocol> or
// Receivers\<Protocol>), read by the sending and receiving sides and written by the console.
#pragma once
#include <cstdint>
#include <string>

#include "common/channel/protocol_table.h"

// The values every protocol of a direction uses (ChannelProtocols::CommonKeys); a receiver uses the
// first six and leaves the others as they are.
struct ChannelSettings {
    std::string Protocol;
    std::string IpAddress;
    std::uint32_t Port = 0;
    std::string UserId;
    std::string Password;  // in clear; never logged
    std::string Params;
    std::uint32_t MsgSize = 0;
    // Sending only.
    std::uint32_t GroupSMS = 0;
    std::uint32_t DelayPeriod = 0;  // seconds
    std::string SenderID;
    std::uint32_t SenderIDSupported = 0;
};

// Reads the protocol named by the direction's list key (Feeders or Receivers, value Protocol), then
// the direction's values of <list>\<Protocol> into `settings`. When that key cannot be opened (or
// names no protocol) the values stay as they were; the receiving side still takes the protocol named
// (so it can say why it has no receiver), the sending side keeps the one of the previous read. On the
// sending side a stored GroupSMS of 0 reads as 1. True when the protocol's values were read.
bool ReadChannelSettings(ChannelProtocols::Direction direction, ChannelSettings& settings);

// Writes Protocol to the direction's list key and the direction's values of `settings` to
// <list>\<Protocol> (the password in the protected form). A protocol key that does not exist is not
// created: false, and only Protocol is written. False as well when the registry refused a write or
// the protocol is empty (then nothing is written).
bool WriteChannelSettings(ChannelProtocols::Direction direction, const ChannelSettings& settings);

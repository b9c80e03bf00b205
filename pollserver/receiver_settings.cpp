/*
 * One static receiver settings object, refilled by reading the receive-side channel settings.
 */
#include "pollserver/receiver_settings.h"

ChannelSettings& ActiveReceiverSettings() {
    static ChannelSettings settings;
    return settings;
}

void ReadReceiverSettings() {
    ReadChannelSettings(ChannelProtocols::Direction::kReceive, ActiveReceiverSettings());
}

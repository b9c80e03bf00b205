// receiver_settings.h: the settings of the receiving channel (registry Receivers\<Protocol>,
// common/channel/channel_settings.h).
#pragma once
#include "common/channel/channel_settings.h"

// Process-wide. Filled by ReadReceiverSettings when the poll thread starts and read afterwards only by
// that thread and its receiver, which uses Protocol to MsgSize. The settings last read (empty and 0
// before the first read).
ChannelSettings& ActiveReceiverSettings();

// ReadChannelSettings for the receiving side: Receivers\Protocol, then the values of
// Receivers\<Protocol>. A key that cannot be opened leaves the values it would have given as they
// were after the previous read.
void ReadReceiverSettings();

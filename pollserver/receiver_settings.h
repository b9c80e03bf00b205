// receiver_settings.h: the settings of the receiving channel (registry Receivers\<Protocol>).
#pragma once
#include <cstdint>
#include <string>

// Process-wide. Filled by ReadReceiverSettings when the poll thread starts and read afterwards only by
// that thread and its receiver.
struct ReceiverSettings {
    std::string Protocol;
    std::string IpAddress;
    std::uint32_t Port = 0;
    std::string UserId;
    std::string Password;  // in clear; never logged
    std::string Params;
    std::uint32_t MsgSize = 0;
};

// The settings last read (empty and 0 before the first read).
ReceiverSettings& ActiveReceiverSettings();

// Reads Receivers\Protocol, then the values of Receivers\<Protocol>. A key that cannot be opened
// leaves the values it would have given as they were after the previous read.
void ReadReceiverSettings();

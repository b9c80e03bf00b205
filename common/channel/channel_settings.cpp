/*
 * Loads and stores one channel's settings in the registry below the root key. The direction's list
 * key holds the chosen protocol name, and a subkey named after that protocol holds the connection
 * values. Both functions open the root first, pass through the list key, then open the protocol
 * subkey, and close the keys in reverse order.
 */
#include "common/channel/channel_settings.h"

#include "common/registry_key.h"
#include "common/registry_layout.h"

namespace {

namespace RL = RegistryLayout;
using ChannelProtocols::Direction;

// A protocol "X" gives the path <list key>\X, relative to the open root.
std::string ProtocolKey(Direction direction, const std::string& protocol) {
    return std::string(ChannelProtocols::ListKey(direction)) + "\\" + protocol;
}

}  // namespace

bool ReadChannelSettings(Direction direction, ChannelSettings& settings) {
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey(RL::kRoot)) {
        return false;
    }
    // Starts from the caller's protocol, so a receiver without a list key still looks up the
    // protocol it already had.
    std::string protocol = settings.Protocol;
    if (key.OpenSubKey(ChannelProtocols::ListKey(direction))) {
        protocol = key.QueryStringValue(RL::Channel::kProtocol);
        if (direction == Direction::kReceive) {
            settings.Protocol = protocol;
        }
        key.CloseSubKey();
    } else if (direction == Direction::kSend) {
        key.CloseKey();
        return false;
    }
    // An empty protocol names no subkey (the path would name the list key itself).
    const bool found = !protocol.empty() && key.OpenSubKey(ProtocolKey(direction, protocol));
    if (found) {
        settings.Protocol = protocol;
        settings.IpAddress = key.QueryStringValue(RL::Channel::kIpAddress);
        settings.Port = key.QueryDWORDValue(RL::Channel::kPort);
        settings.UserId = key.QueryStringValue(RL::Channel::kUserId);
        settings.Password = key.QueryProtectedValue(RL::Channel::kPassword);
        settings.Params = key.QueryStringValue(RL::Channel::kParams);
        settings.MsgSize = key.QueryDWORDValue(RL::Channel::kMsgSize);
        if (direction == Direction::kSend) {
            settings.GroupSMS = key.QueryDWORDValue(RL::Feeders::kGroupSMS);
            settings.DelayPeriod = key.QueryDWORDValue(RL::Feeders::kDelayPeriod);
            settings.SenderID = key.QueryStringValue(RL::Feeders::kSenderID);
            settings.SenderIDSupported = key.QueryDWORDValue(RL::Feeders::kSenderIDSupported);
            if (settings.GroupSMS == 0) {
                settings.GroupSMS = 1;
            }
        }
        key.CloseSubKey();
    }
    key.CloseKey();
    return found;
}

bool WriteChannelSettings(Direction direction, const ChannelSettings& settings) {
    if (settings.Protocol.empty()) {
        return false;
    }
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey(RL::kRoot)) {
        return false;
    }
    bool written = true;
    // `written` latches false at the first failed call; the later calls still run but cannot set
    // it back to true.
    auto check = [&key, &written] { written = written && key.GetLastError() == kRegistrySuccess; };
    // The list key is created if missing, but the protocol key below it is only opened.
    key.CreateSubKey(ChannelProtocols::ListKey(direction));
    check();
    if (written) {
        key.SetStringValue(RL::Channel::kProtocol, settings.Protocol);
        check();
        key.CloseSubKey();
    }
    // A missing protocol key returns false after Protocol has already been stored in the list key.
    if (!written || !key.OpenSubKey(ProtocolKey(direction, settings.Protocol))) {
        key.CloseKey();
        return false;
    }
    key.SetStringValue(RL::Channel::kIpAddress, settings.IpAddress);
    check();
    key.SetDWORDValue(RL::Channel::kPort, settings.Port);
    check();
    key.SetStringValue(RL::Channel::kUserId, settings.UserId);
    check();
    key.SetProtectedValue(RL::Channel::kPassword, settings.Password);
    check();
    key.SetStringValue(RL::Channel::kParams, settings.Params);
    check();
    key.SetDWORDValue(RL::Channel::kMsgSize, settings.MsgSize);
    check();
    if (direction == Direction::kSend) {
        key.SetDWORDValue(RL::Feeders::kGroupSMS, settings.GroupSMS);
        check();
        key.SetDWORDValue(RL::Feeders::kDelayPeriod, settings.DelayPeriod);
        check();
        key.SetStringValue(RL::Feeders::kSenderID, settings.SenderID);
        check();
        key.SetDWORDValue(RL::Feeders::kSenderIDSupported, settings.SenderIDSupported);
        check();
    }
    key.CloseSubKey();
    key.CloseKey();
    return written;
}

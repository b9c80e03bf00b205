#include "pollserver/receiver_settings.h"

#include "common/registry_key.h"
#include "common/registry_layout.h"

ReceiverSettings& ActiveReceiverSettings() {
    static ReceiverSettings settings;
    return settings;
}

void ReadReceiverSettings() {
    using namespace RegistryLayout;
    ReceiverSettings& settings = ActiveReceiverSettings();
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey(kRoot)) {
        return;
    }
    if (key.OpenSubKey(Receivers::kKey)) {
        settings.Protocol = key.QueryStringValue(Channel::kProtocol);
        key.CloseSubKey();
    }
    // An empty protocol names no subkey (the path would name Receivers itself).
    if (!settings.Protocol.empty() &&
        key.OpenSubKey(std::string(Receivers::kKey) + "\\" + settings.Protocol)) {
        settings.IpAddress = key.QueryStringValue(Channel::kIpAddress);
        settings.Port = key.QueryDWORDValue(Channel::kPort);
        settings.UserId = key.QueryStringValue(Channel::kUserId);
        settings.Password = key.QueryProtectedValue(Channel::kPassword);
        settings.Params = key.QueryStringValue(Channel::kParams);
        settings.MsgSize = key.QueryDWORDValue(Channel::kMsgSize);
        key.CloseSubKey();
    }
    key.CloseKey();
}

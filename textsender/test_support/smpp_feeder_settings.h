// smpp_feeder_settings.h: the registry values that point the instance's sending side at a test SMPP centre.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "common/registry_key.h"
#include "platform/registry_store.h"

// Makes SMPP the sending channel, reaching the centre on 127.0.0.1:`port` as "vantrell" with the
// password "pw", 160 characters a message and group sends on. Call through ASSERT_NO_FATAL_FAILURE.
inline void ConfigureSmppFeeder(int port) {
    const std::string root = "SOFTWARE\\Dunmarrow\\Vantrell";
    const std::string key = root + "\\Feeders\\SMPP";
    ASSERT_EQ(RegistryStore::WriteString(root + "\\Feeders", "Protocol", "SMPP"), 0u);
    RegistryStore::CreateKey(key);
    ASSERT_EQ(RegistryStore::WriteString(key, "IpAddress", "127.0.0.1"), 0u);
    ASSERT_EQ(RegistryStore::WriteDword(key, "Port", static_cast<DWORD>(port)), 0u);
    ASSERT_EQ(RegistryStore::WriteString(key, "UserId", "vantrell"), 0u);
    {
        CRegistryKey registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(root));
        ASSERT_TRUE(registry.OpenSubKey("Feeders\\SMPP"));
        registry.SetProtectedValue("Password", "pw");
    }
    ASSERT_EQ(RegistryStore::WriteDword(key, "MsgSize", 160), 0u);
    ASSERT_EQ(RegistryStore::WriteDword(key, "GroupSMS", 1), 0u);
}

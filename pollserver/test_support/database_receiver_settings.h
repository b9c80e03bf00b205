// database_receiver_settings.h: the registry values that make DATABASE the receiver, reading a
// configured table with the columns Sender, Body, Arrived and Seen.
#pragma once
#include <string>

#include "common/registry_key.h"

// Through `root` (open on the root key): Receivers\Protocol DATABASE, and Receivers\DATABASE with
// DbDefault 0 and those columns, left open as `root`'s subkey for the test's further values.
inline void ConfigureDatabaseReceiver(CRegistryKey& root) {
    root.CreateSubKey("Receivers");
    root.SetStringValue("Protocol", "DATABASE");
    root.CloseSubKey();
    root.CreateSubKey("Receivers\\DATABASE");
    root.SetDWORDValue("DbDefault", 0);
    root.SetStringValue("DbMobile", "Sender");
    root.SetStringValue("DbMessage", "Body");
    root.SetStringValue("DbDate", "Arrived");
    root.SetStringValue("DbStatus", "Seen");
}

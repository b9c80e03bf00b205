// database_feeder_settings.h: the registry values that point the database channel at a queue table a
// test chose.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/registry_layout.h"
#include "platform/registry_store.h"

// Makes Feeders\DATABASE a configured queue table (DbDefault 0) named `table`, with the columns of
// the default queue table, reached through the `connection` values given (DBDriver, DBServer,
// DBDatabase, DBUid). Call through ASSERT_NO_FATAL_FAILURE.
inline void ConfigureQueueTable(const std::vector<std::pair<const char*, std::string>>& connection,
                                const std::string& table) {
    const std::string key = std::string(RegistryLayout::kRoot) + "\\Feeders\\DATABASE";
    ASSERT_EQ(RegistryStore::CreateKey(key), 0u);
    ASSERT_EQ(RegistryStore::WriteDword(key, "DbDefault", 0), 0u);
    for (const auto& [name, value] : connection) {
        ASSERT_EQ(RegistryStore::WriteString(key, name, value), 0u) << name;
    }
    ASSERT_EQ(RegistryStore::WriteString(key, "DbTable", table), 0u);
    for (const auto& [setting, column] : {std::pair<const char*, const char*>{"DbMobile", "MobileNo"},
                                          {"DbMessage", "Message"},
                                          {"DbSMSType", "SMSMessageType"},
                                          {"DbIndex", "RecordIndexNo"},
                                          {"DbSMSStoredTimeCOl", "inserttime"},
                                          {"DbPriorityCol", "priority"},
                                          {"DbStatus", "Status"}}) {
        ASSERT_EQ(RegistryStore::WriteString(key, setting, column), 0u) << setting;
    }
}

// plugin_page_groups.h: what the server and spooler pages share: the group an entry of the Servers or
// Spoolers list belongs to by its name, reading the list, and storing the thread counts and start-up
// activation of its entries.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "host/console/config_sheet_support.h"

// One group of a page: entries whose Name contains `Word` belong to it; the main window knows its
// component as `Component`.
struct PluginGroupRule {
    const char* Word;
    const char* Component;
};

// One entry of the list as stored.
struct PluginListEntry {
    std::string Key;  // "Servers\\#n", "Spoolers\\#n" or "Servers\\MessageServer"
    int Group = -1;   // -1: the page does not show it
    DWORD Threads = 0;
    DWORD Active = 0;
};

// The group of the first rule whose word the name contains (case-sensitive); -1 for none.
int PluginGroupOfName(std::span<const PluginGroupRule> rules, const std::string& name);

// The entries "<list>\#1", "#2", ... up to the first that does not open; then, when `last_entry` is
// given, that subkey as the last entry. `list_found` tells whether the list key opened.
std::vector<PluginListEntry> ReadPluginList(CPageRegistry& registry, const std::string& list,
                                            const char* last_entry, std::span<const PluginGroupRule> rules,
                                            bool& list_found);

// Writes each shown entry's thread count and activation where they differ from the stored ones.
// After a thread count is written, `threads_written` (component, count) tells the main window. Stops
// at the first write that fails (the registry keeps it as its first failure).
void StorePluginList(CPageRegistry& registry, std::span<const PluginGroupRule> rules,
                     const std::vector<PluginListEntry>& entries, std::span<const std::int64_t> threads,
                     const std::function<bool(int group)>& active,
                     const std::function<void(const char* component, std::int64_t count)>& threads_written);

// plugin_page_groups.cpp: the Servers and Spoolers lists as the server and spooler pages see them.
#include "host/console/plugin_page_groups.h"

#include <cstdio>

#include "common/registry_layout.h"

// Returns the index of the first rule whose Word occurs in the name, or -1 if none does. Matching
// is a case-sensitive substring search, and an earlier rule wins when several words occur.
int PluginGroupOfName(std::span<const PluginGroupRule> rules, const std::string& name) {
    for (std::size_t group = 0; group < rules.size(); ++group) {
        if (name.find(rules[group].Word) != std::string::npos) {
            return static_cast<int>(group);
        }
    }
    return -1;
}

// Sets list_found from opening the list. It reads the entries numbered from 1 and stops at the
// first missing number. If last_entry is given, that key is then read once as the final entry.
// Entries with no group are kept with Group -1.
std::vector<PluginListEntry> ReadPluginList(CPageRegistry& registry, const std::string& list,
                                            const char* last_entry, std::span<const PluginGroupRule> rules,
                                            bool& list_found) {
    std::vector<PluginListEntry> entries;
    list_found = registry.Open(list);
    for (int i = 1; list_found; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, RegistryLayout::kEntryNameFormat, i);
        std::string key = list + "\\" + number;
        bool last = false;
        if (!registry.Open(key)) {
            if (last_entry == nullptr) {
                break;
            }
            key = list + "\\" + last_entry;
            if (!registry.Open(key)) {
                break;
            }
            last = true;
        }
        PluginListEntry entry;
        entry.Key = key;
        entry.Group = PluginGroupOfName(rules, registry.ReadString("Name"));
        entry.Threads = registry.ReadDWORD("ThreadCount");
        entry.Active = registry.ReadDWORD("Active");
        entries.push_back(entry);
        if (last) {
            break;
        }
    }
    return entries;
}

// Skips entries with no group, or whose key does not open. threads and rules are indexed by group.
// The thread count is written and reported only when it changed. The first failed write ends the
// loop.
void StorePluginList(CPageRegistry& registry, std::span<const PluginGroupRule> rules,
                     const std::vector<PluginListEntry>& entries, std::span<const std::int64_t> threads,
                     const std::function<bool(int group)>& active,
                     const std::function<void(const char* component, std::int64_t count)>& threads_written) {
    for (const PluginListEntry& entry : entries) {
        if (entry.Group < 0 || !registry.Open(entry.Key)) {
            continue;
        }
        const std::int64_t count = threads[static_cast<std::size_t>(entry.Group)];
        if (count != entry.Threads) {
            if (!registry.WriteDWORD("ThreadCount", static_cast<DWORD>(count))) {
                break;
            }
            threads_written(rules[static_cast<std::size_t>(entry.Group)].Component, count);
        }
        const DWORD wanted = active(entry.Group) ? 1 : 0;
        // Both sides are reduced to 0 or 1, so a stored 2 with wanted 1 writes nothing.
        if (wanted != (entry.Active != 0 ? 1u : 0u) && !registry.WriteDWORD("Active", wanted)) {
            break;
        }
    }
}

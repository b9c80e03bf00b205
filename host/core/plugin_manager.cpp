/*
 * Holds the parts both plug-in managers share: the walk through a registry plug-in list entry by
 * entry, and the unbounded wait for a plug-in thread.
 */
#include "host/core/plugin_manager.h"

#include <cctype>

#include "common/debug_log.h"
#include "common/registry_key.h"
#include "host/core/host_log.h"
#include "host/core/plugin_load_log.h"
#include "host/core/registry_result.h"
#include "platform/sync.h"
#include "platform/timing_profile.h"

namespace {

// How often a stop that goes on waiting says so in the debug log.
constexpr Milliseconds kStillWaitingEvery{10000};

}  // namespace

bool PluginManager::LoadList(const char* key_path, const std::string& log_path, const LoadEntry& load_entry) {
    CRegistryKey list(HKEY_LOCAL_MACHINE);
    DWORD count = 0;
    std::string failure;
    if (unsigned code = OpenPluginList(list, key_path, count, &failure); code != kRegistrySuccess) {
        // A list that cannot be opened or counted stops the load before the load log is opened, so
        // nothing is appended for it.
        return CheckRegistryResult(code, failure);
    }

    PluginLoadLog log(log_path);
    for (DWORD i = 1; i <= count; ++i) {
        if (!load_entry(list, static_cast<int>(i), log)) {
            // One failing entry discards every plug-in kept so far, so a failed load never leaves
            // a partial set behind.
            UnloadAll();
            return false;
        }
    }
    // Entries that were passed over leave fewer records than listed. For example, 2 listed and 1
    // kept returns false while the one kept plug-in stays loaded.
    return static_cast<DWORD>(GetCount()) == count;
}

void PluginManager::WaitUntilEnded(const ThreadHandle& thread, const std::string& name) {
    WaitWithoutLimit(
        [&thread](Milliseconds slice) { return thread.WaitForEnd(slice); },
        [&name](Milliseconds) { HostDebugLog().Write("\n Still waiting for " + name + " to stop"); },
        Timing(kStillWaitingEvery));
}

// console_registry_list.cpp: numbered registry lists for the console's managers.
#include "host/console/console_registry_list.h"

#include "common/numbered_list.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"

// The key is joined to the root with a single backslash. An empty key leaves a trailing backslash.
std::string ConsoleKeyPath(const std::string& key) {
    return std::string(RegistryLayout::kRoot) + "\\" + key;
}

// count is set to 0 before anything is tried, so a failed call always leaves it at 0.
bool CountEntries(const std::string& list_path, DWORD& count, DWORD& error) {
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    count = 0;
    if (!key.OpenKey(list_path) || !key.QuerySubKeyCount(count)) {
        error = key.GetLastError();
        return false;
    }
    error = kRegistrySuccess;
    return true;
}

// An entry that does not open is skipped and the search goes on, so a list with gaps is still
// searched to `count`. A list key that does not open gives 0, the same as no match.
int FindEntry(const std::string& list_path, DWORD count, const char* value_name, const std::string& value) {
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey(list_path)) {
        return 0;
    }
    for (int n = 1; n <= static_cast<int>(count); ++n) {
        if (!key.OpenSubKey(NumberedEntryName(n))) {
            continue;
        }
        const bool found = key.QueryStringValue(value_name) == value;
        key.CloseSubKey();
        if (found) {
            return n;
        }
    }
    return 0;
}

// When the list key does not open, the first number, 1, is free. With #1, #2 and #4 present the
// result is 3. With all 99 present it is 0.
int FreeEntryNumber(const std::string& list_path) {
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    const bool open = key.OpenKey(list_path);
    for (int n = 1; n <= kMaxListEntries; ++n) {
        if (!open || !key.OpenSubKey(NumberedEntryName(n))) {
            return n;
        }
        key.CloseSubKey();
    }
    return 0;
}

bool CreateEntry(const std::string& key_name, int number, CRegistryKey& key) {
    // From the hive itself, so that a missing root or list key is made too.
    if (!key.OpenKey("")) {
        return false;
    }
    // Success is read from the last error afterwards, not from the create call's result.
    key.CreateSubKey(ConsoleKeyPath(key_name) + "\\" + NumberedEntryName(number));
    return key.GetLastError() == kRegistrySuccess;
}

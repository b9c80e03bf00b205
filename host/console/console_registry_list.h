// console_registry_list.h: the numbered registry lists ("#1".."#N") as the console's managers edit
// them: finding an entry by a value, and the number a new entry may take without overwriting one.
#pragma once
#include <string>

#include "platform/registry_hive.h"

// Full path of a key below the configuration root ("SOFTWARE\\Dunmarrow\\Vantrell\\Plugins").
std::string ConsoleKeyPath(const std::string& key);

// N, the list key's number of subkeys; false with the registry's error code when the key does not open
// or cannot be counted.
bool CountEntries(const std::string& list_path, DWORD& count, DWORD& error);

// The first entry from 1 to `count` that opens and whose string `value_name` equals `value` exactly;
// 0 when none.
int FindEntry(const std::string& list_path, DWORD count, const char* value_name, const std::string& value);

// The number a new entry takes: the lowest number from 1 up whose entry does not exist (N + 1 for a
// list without gaps), so an existing entry is never overwritten; 0 when the list already holds the
// most entries a name of "#" and two digits allows.
int FreeEntryNumber(const std::string& list_path);

// Opens (creating when needed, with the list key itself) entry `number` of the list `key_name` below
// the configuration root as `key`'s subkey; false when that failed.
bool CreateEntry(const std::string& key_name, int number, class CRegistryKey& key);

inline constexpr int kMaxListEntries = 99;

// numbered_list.h: the dense numbered lists of the configuration (Servers, Spoolers, Handlers,
// DbHandler, Plugins, Wizards) and the Domains list.
//
// A list key holds one subkey per entry, named "#1".."#N" where N is the list key's subkey count.
// A new entry takes N + 1; deleting entry n moves the last entry into "#n" and deletes the last
// subkey, so the numbers stay dense. Reading walks 1..N and stops at the first entry that does not
// open: a list whose subkeys are #1, #2, #4 gives two entries, then the third fails.
#pragma once
#include <string>
#include <vector>

#include "platform/registry_hive.h"

// Entry name of number n: "#n".
std::string NumberedEntryName(int n);

// Stateless helpers; every call opens and closes its own keys, so any thread may call them.
// `listKeyPath` is a full path below the hive ("SOFTWARE\\Dunmarrow\\Vantrell\\Plugins").
class NumberedList {
public:
    explicit NumberedList(std::string listKeyPath);

    // N, the subkey count of the list key; false (with `error`) when the key does not open.
    bool Count(DWORD& count, DWORD* error = nullptr) const;

    // Full path of entry n (whether it exists or not).
    std::string EntryPath(int n) const;

    // Numbers 1..k of the entries that open, walking 1..N and stopping at the first that does not.
    // `failedAt` (when given) receives the number that failed, or 0 when all N opened.
    std::vector<int> ReadableEntries(int* failedAt = nullptr) const;

    // Creates entry N + 1 (creating the list key when missing) and returns its number; 0 on failure.
    int Add(DWORD* error = nullptr) const;

    // Deletes entry n: the last entry's values (and subkeys) move into "#n", then the last subkey is
    // deleted. Deleting the last entry just deletes it. False when n is out of 1..N or a write fails.
    bool Remove(int n, DWORD* error = nullptr) const;

    const std::string& KeyPath() const { return m_strKeyPath; }

private:
    std::string m_strKeyPath;
};

// The mail domains of the Domains key below `rootPath`: values "1", "2", ... up to the first missing or
// empty one. A missing key gives no domain.
std::vector<std::string> ReadDomains(const std::string& rootPath);

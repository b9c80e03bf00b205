/*
 * Keeps numbered registry lists through RegistryStore calls, each entry reached by the list key
 * path plus "#n". Count reads N. ReadableEntries walks 1..N and stops at the first entry that does
 * not open. Add and Remove read N first, then probe entries with OpenKey so that a gap in the
 * numbering does not make them overwrite or lose an entry. The public methods give their last
 * registry result through an optional error pointer. ReadDomains reads numbered values of one key
 * rather than subkeys.
 */
#include "common/numbered_list.h"

#include "common/registry_layout.h"
#include "platform/registry_store.h"

std::string NumberedEntryName(int n) {
    return "#" + std::to_string(n);
}

NumberedList::NumberedList(std::string listKeyPath) : m_strKeyPath(std::move(listKeyPath)) {}

bool NumberedList::Count(DWORD& count, DWORD* error) const {
    DWORD result = RegistryStore::CountSubKeys(m_strKeyPath, count);
    if (error != nullptr) {
        *error = result;
    }
    return result == kRegistrySuccess;
}

std::string NumberedList::EntryPath(int n) const {
    return m_strKeyPath + "\\" + NumberedEntryName(n);
}

std::vector<int> NumberedList::ReadableEntries(int* failedAt) const {
    std::vector<int> numbers;
    if (failedAt != nullptr) {
        *failedAt = 0;
    }
    DWORD count = 0;
    // A list key that does not open gives an empty vector with failedAt left at 0, the same as an
    // empty list.
    if (!Count(count)) {
        return numbers;
    }
    // With subkeys #1, #2, #4, N is 3: #3 fails, giving {1, 2} and failedAt 3; #4 is never
    // reached.
    for (int n = 1; n <= static_cast<int>(count); ++n) {
        if (RegistryStore::OpenKey(EntryPath(n)) != kRegistrySuccess) {
            if (failedAt != nullptr) {
                *failedAt = n;
            }
            break;
        }
        numbers.push_back(n);
    }
    return numbers;
}

int NumberedList::Add(DWORD* error) const {
    DWORD count = 0;
    DWORD result = RegistryStore::CountSubKeys(m_strKeyPath, count);
    // Only a missing list key is created; any other counting error is returned as is, and nothing
    // is created.
    if (result == kRegistryNotFound) {
        result = RegistryStore::CreateKey(m_strKeyPath);
    }
    int number = 0;
    if (result == kRegistrySuccess) {
        // Normally N + 1. Where the numbering has a gap, N + 1 may already be taken: take the first
        // free number instead of overwriting an entry.
        number = static_cast<int>(count) + 1;
        // Example: #1, #2, #4 gives N + 1 = 4, which opens, so the scan from 1 finds #1 and #2 and
        // stops at 3.
        if (RegistryStore::OpenKey(EntryPath(number)) == kRegistrySuccess) {
            number = 1;
            while (RegistryStore::OpenKey(EntryPath(number)) == kRegistrySuccess) {
                ++number;
            }
        }
        result = RegistryStore::CreateKey(EntryPath(number));
    }
    if (error != nullptr) {
        *error = result;
    }
    return result == kRegistrySuccess ? number : 0;
}

bool NumberedList::Remove(int n, DWORD* error) const {
    DWORD count = 0;
    DWORD result = RegistryStore::CountSubKeys(m_strKeyPath, count);
    // An n outside 1..N is reported as not found before anything is touched; with an empty list
    // every n fails.
    if (result == kRegistrySuccess && (n < 1 || n > static_cast<int>(count))) {
        result = kRegistryNotFound;
    }
    if (result == kRegistrySuccess) {
        // The last entry that exists above n moves into the gap (normally #N).
        int last = static_cast<int>(count);
        // Searches down from N for an existing entry above n. With #1, #2, #4 (N = 3), removing 1
        // skips the missing #3 and moves #2 into #1.
        while (last > n && RegistryStore::OpenKey(EntryPath(last)) != kRegistrySuccess) {
            --last;
        }
        // When nothing exists above n, n is the last entry and is simply deleted.
        result = last > n ? RegistryStore::MoveKey(EntryPath(last), EntryPath(n))
                          : RegistryStore::DeleteKey(EntryPath(n));
    }
    if (error != nullptr) {
        *error = result;
    }
    return result == kRegistrySuccess;
}

std::vector<std::string> ReadDomains(const std::string& rootPath) {
    std::vector<std::string> domains;
    std::string key = rootPath + "\\" + RegistryLayout::Domains::kKey;
    // Counts "1", "2", ... and ends at the first value that is missing, not a string, or empty.
    for (int n = 1;; ++n) {
        RegistryValue value;
        if (RegistryStore::ReadValue(key, std::to_string(n), value) != kRegistrySuccess ||
            value.type != RegistryValueType::kString) {
            break;
        }
        // The text ends at its first NUL, so "b.example" followed by a NUL reads as "b.example"; a
        // value starting with a NUL counts as empty and ends the list.
        std::string domain = value.data.substr(0, value.data.find('\0'));
        if (domain.empty()) {
            break;
        }
        domains.push_back(domain);
    }
    return domains;
}

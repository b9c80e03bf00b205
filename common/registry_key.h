// registry_key.h: the one way the system reads and writes its configuration (layout: registry_layout.h).
//
// Two levels: a parent key opened by path below the root hive, and one subkey of it at a time, from
// which values are read and to which they are written. Reads are forgiving: a value that is missing or
// cannot be read comes back as "" or 0. Every write reaches the disk before the call returns.
// Paths use backslashes ("SOFTWARE\\Dunmarrow\\Vantrell"); names match without regard to case.
#pragma once
#include <string>
#include <vector>

#include "platform/registry_hive.h"

struct RegistryValue;
enum class RegistryValueType;

// Made and owned by one thread for one read or write sequence, then dropped. Owns nothing but the
// paths it has open; the registry file itself is shared by every thread and process and serialises
// access. The destructor closes nothing (there is nothing to release).
class CRegistryKey {
public:
    explicit CRegistryKey(HKEY root);
    virtual ~CRegistryKey();

    // Opens the parent key; false when it is missing or access is denied (see GetLastError).
    bool OpenKey(const std::string& path);
    // Opens a subkey of the parent ("System", "#3", "Feeders\\GSMMODEM"); false before OpenKey.
    bool OpenSubKey(const std::string& name);
    // Opens the subkey, creating it (and missing levels) when needed; the outcome is in GetLastError.
    void CreateSubKey(const std::string& name);

    // The value of the subkey, cut at its first zero byte; "" when missing or unreadable.
    std::string QueryStringValue(const std::string& name);
    // The value of the subkey; 0 when missing or unreadable (also when it is not a DWORD).
    DWORD QueryDWORDValue(const std::string& name);
    // Write the value to the subkey (a string without terminator) and flush; outcome in GetLastError.
    void SetStringValue(const std::string& name, const std::string& text);
    void SetDWORDValue(const std::string& name, DWORD value);

    bool CloseSubKey();  // false when no subkey was open
    void CloseKey();

    // The result code of the last registry call (registry_hive.h: 0 success, 2 not found,
    // 5 access denied, ...).
    DWORD GetLastError() const { return m_dwLastError; }

    // --- Additions for callers beyond the basic class ---

    // Password values: read in clear whether stored protected or as legacy plain text ("" when
    // missing or damaged); always written protected.
    std::string QueryProtectedValue(const std::string& name);
    void SetProtectedValue(const std::string& name, const std::string& clear);

    // Strict reads of the subkey for callers that must tell a missing value from an empty one:
    // false (and GetLastError) when the value is missing, unreadable or of the other type.
    bool ReadStringValue(const std::string& name, std::string& text);
    bool ReadDWORDValue(const std::string& name, DWORD& value);

    // Number of subkeys of the parent key (a numbered list's N); false when no key is open.
    bool QuerySubKeyCount(DWORD& count);
    // Names of the parent key's subkeys in creation order; empty when no key is open.
    std::vector<std::string> EnumSubKeyNames();
    // Deletes a subkey of the parent key with everything below it; closes it if it was the open subkey.
    bool DeleteSubKey(const std::string& name);

    // Names of the open subkey's values in creation order; empty when no subkey is open.
    std::vector<std::string> EnumValueNames();
    // Deletes a value of the open subkey.
    bool DeleteValue(const std::string& name);

    // Full paths of what is open ("" when nothing is).
    const std::string& KeyPath() const { return m_strKeyPath; }
    const std::string& SubKeyPath() const { return m_strSubKeyPath; }

private:
    std::string SubKeyOf(const std::string& name) const;  // parent path + "\\" + name
    // False, with the invalid-handle error, when no parent key (no subkey) is open.
    bool RequireKey();
    bool RequireSubKey();
    // The value `name` of the open subkey when it is of `type`; false with the error set otherwise
    // (a value of the other type is an invalid parameter).
    bool ReadSubKeyValue(const std::string& name, RegistryValueType type, RegistryValue& value);
    // Takes the outcome `result` of opening the subkey at `path`: open on success, else none is.
    bool TakeSubKey(const std::string& path, DWORD result);

    HKEY m_hRoot;
    std::string m_strSubKeyPath;  // the subkey opened or created last; "" when none
    std::string m_strKeyPath;     // the key opened by OpenKey; "" when none
    bool m_bKeyOpen = false;
    bool m_bSubKeyOpen = false;
    DWORD m_dwLastError = kRegistrySuccess;
};

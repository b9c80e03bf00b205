/*
 * Keeps a two-level cursor over RegistryStore: a parent key path set by OpenKey, and one subkey
 * path below it set by OpenSubKey or CreateSubKey. Every read, write, enumeration and delete is
 * forwarded to the store with those full paths. Nothing is held open in the store; "open" means
 * only the flags and paths kept here, which RequireKey or RequireSubKey checks before each call.
 * Each operation leaves its result code in m_dwLastError, so callers must read GetLastError right
 * after the call they care about.
 */
#include "common/registry_key.h"

#include "platform/protected_value.h"
#include "platform/registry_store.h"
#include "platform/text_case.h"

namespace {

// REG_SZ data may carry a terminator written by another program: the text ends at the first zero.
std::string CutAtZero(const std::string& data) {
    // find gives npos when there is no zero, and substr(0, npos) keeps the whole text;
    // "4915\0junk" gives "4915".
    return data.substr(0, data.find('\0'));
}

}  // namespace

CRegistryKey::CRegistryKey(HKEY root) : m_hRoot(root) {}

CRegistryKey::~CRegistryKey() = default;

std::string CRegistryKey::SubKeyOf(const std::string& name) const {
    // Callers reach this only after RequireKey, so the parent path is set; "System" below "A\\B"
    // becomes "A\\B\\System".
    return m_strKeyPath.empty() ? name : m_strKeyPath + "\\" + name;
}

// On success the previous error code is left as it was; only the failing case overwrites it.
bool CRegistryKey::RequireKey() {
    if (!m_bKeyOpen) {
        m_dwLastError = kRegistryInvalidHandle;
    }
    return m_bKeyOpen;
}

bool CRegistryKey::RequireSubKey() {
    if (!m_bSubKeyOpen) {
        m_dwLastError = kRegistryInvalidHandle;
    }
    return m_bSubKeyOpen;
}

bool CRegistryKey::ReadSubKeyValue(const std::string& name, RegistryValueType type, RegistryValue& value) {
    if (!RequireSubKey()) {
        return false;
    }
    m_dwLastError = RegistryStore::ReadValue(m_strSubKeyPath, name, value);
    // A stored value of the other type is turned into an error, so a DWORD is never returned as
    // string bytes or the reverse.
    if (m_dwLastError == kRegistrySuccess && value.type != type) {
        m_dwLastError = kRegistryInvalidParameter;
    }
    return m_dwLastError == kRegistrySuccess;
}

bool CRegistryKey::TakeSubKey(const std::string& path, DWORD result) {
    m_dwLastError = result;
    // A failed open also drops any subkey opened earlier, so after a failed OpenSubKey no subkey
    // is open.
    m_bSubKeyOpen = result == kRegistrySuccess;
    m_strSubKeyPath = m_bSubKeyOpen ? path : "";
    return m_bSubKeyOpen;
}

bool CRegistryKey::OpenKey(const std::string& path) {
    // Only the local-machine root is served; any other root fails every OpenKey with the
    // invalid-handle code.
    m_dwLastError = m_hRoot == HKEY_LOCAL_MACHINE ? RegistryStore::OpenKey(path) : kRegistryInvalidHandle;
    m_bKeyOpen = m_dwLastError == kRegistrySuccess;
    // The subkey state is untouched here: a subkey opened under an earlier parent stays open with
    // its own full path.
    m_strKeyPath = m_bKeyOpen ? path : "";
    return m_bKeyOpen;
}

bool CRegistryKey::OpenSubKey(const std::string& name) {
    if (!RequireKey()) {
        return false;
    }
    const std::string path = SubKeyOf(name);
    return TakeSubKey(path, RegistryStore::OpenKey(path));
}

void CRegistryKey::CreateSubKey(const std::string& name) {
    if (!RequireKey()) {
        return;
    }
    const std::string path = SubKeyOf(name);
    TakeSubKey(path, RegistryStore::CreateKey(path));
}

bool CRegistryKey::ReadStringValue(const std::string& name, std::string& text) {
    // Cleared first so that every failure path leaves "" in the caller's string.
    text.clear();
    RegistryValue value;
    if (!ReadSubKeyValue(name, RegistryValueType::kString, value)) {
        return false;
    }
    text = CutAtZero(value.data);
    return true;
}

bool CRegistryKey::ReadDWORDValue(const std::string& name, DWORD& number) {
    // Zeroed first for the same reason: a missing, unreadable or string value yields 0.
    number = 0;
    RegistryValue value;
    if (!ReadSubKeyValue(name, RegistryValueType::kDword, value)) {
        return false;
    }
    number = value.number;
    return true;
}

std::string CRegistryKey::QueryStringValue(const std::string& name) {
    std::string text;
    // The result is dropped on purpose; the cause stays available in GetLastError.
    ReadStringValue(name, text);
    return text;
}

DWORD CRegistryKey::QueryDWORDValue(const std::string& name) {
    DWORD number = 0;
    ReadDWORDValue(name, number);
    return number;
}

void CRegistryKey::SetStringValue(const std::string& name, const std::string& text) {
    if (!RequireSubKey()) {
        return;
    }
    // The store has the value on disk (written, synced, renamed into place) when it returns.
    m_dwLastError = RegistryStore::WriteString(m_strSubKeyPath, name, text);
}

void CRegistryKey::SetDWORDValue(const std::string& name, DWORD value) {
    if (!RequireSubKey()) {
        return;
    }
    m_dwLastError = RegistryStore::WriteDword(m_strSubKeyPath, name, value);
}

bool CRegistryKey::CloseSubKey() {
    if (!RequireSubKey()) {
        return false;
    }
    m_bSubKeyOpen = false;
    m_strSubKeyPath.clear();
    m_dwLastError = kRegistrySuccess;
    return true;
}

void CRegistryKey::CloseKey() {
    // The subkey is left open and keeps working, since it holds its own full path.
    m_dwLastError = m_bKeyOpen ? kRegistrySuccess : kRegistryInvalidHandle;
    m_bKeyOpen = false;
    m_strKeyPath.clear();
}

std::string CRegistryKey::QueryProtectedValue(const std::string& name) {
    // A missing value reaches UnprotectValue as "", which the tests show reads back as "".
    return UnprotectValue(QueryStringValue(name));
}

void CRegistryKey::SetProtectedValue(const std::string& name, const std::string& clear) {
    if (!RequireSubKey()) {
        return;
    }
    std::string stored = ProtectValue(clear);
    // An empty result from a non-empty input counts as a protection failure; clearing a password
    // with "" still writes.
    if (stored.empty() && !clear.empty()) {
        // Never fall back to storing the secret readable; the old value stays.
        m_dwLastError = kRegistryEncryptionFailed;
        return;
    }
    m_dwLastError = RegistryStore::WriteString(m_strSubKeyPath, name, stored);
}

bool CRegistryKey::QuerySubKeyCount(DWORD& count) {
    count = 0;
    if (!RequireKey()) {
        return false;
    }
    m_dwLastError = RegistryStore::CountSubKeys(m_strKeyPath, count);
    return m_dwLastError == kRegistrySuccess;
}

std::vector<std::string> CRegistryKey::EnumSubKeyNames() {
    std::vector<std::string> names;
    if (!RequireKey()) {
        return names;
    }
    m_dwLastError = RegistryStore::EnumSubKeys(m_strKeyPath, names);
    return names;
}

bool CRegistryKey::DeleteSubKey(const std::string& name) {
    if (!RequireKey()) {
        return false;
    }
    const std::string path = SubKeyOf(name);
    m_dwLastError = RegistryStore::DeleteKey(path);
    if (m_dwLastError != kRegistrySuccess) {
        return false;
    }
    // The open subkey is closed if it is the deleted key or lies below it, compared without case.
    // Deleting "A\\F" while "A\\F\\G" is open: the character at index 3 is '\\' and the prefix
    // matches. The '\\' check keeps "A\\FX" from matching. The parent key stays open.
    if (m_bSubKeyOpen && (EqualNoCase(m_strSubKeyPath, path) ||
                          (m_strSubKeyPath.size() > path.size() && m_strSubKeyPath[path.size()] == '\\' &&
                           EqualNoCase(m_strSubKeyPath.substr(0, path.size()), path)))) {
        m_bSubKeyOpen = false;
        m_strSubKeyPath.clear();
    }
    return true;
}

std::vector<std::string> CRegistryKey::EnumValueNames() {
    std::vector<std::string> names;
    if (!RequireSubKey()) {
        return names;
    }
    std::vector<RegistryValue> values;
    m_dwLastError = RegistryStore::EnumValues(m_strSubKeyPath, values);
    // Only the names are kept, in the order the store returned them.
    for (const auto& value : values) {
        names.push_back(value.name);
    }
    return names;
}

bool CRegistryKey::DeleteValue(const std::string& name) {
    if (!RequireSubKey()) {
        return false;
    }
    m_dwLastError = RegistryStore::DeleteValue(m_strSubKeyPath, name);
    return m_dwLastError == kRegistrySuccess;
}

// plugin_registration.cpp: registering the plug-in menu's programs.
#include "host/console/plugin_registration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "common/debug_log.h"
#include "common/numbered_list.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "host/console/console_registry_list.h"
#include "host/console/subscriber_manager.h"
#include "host/core/host_log.h"

namespace {

namespace P = RegistryLayout::Plugins;

// Layout handed to the base manager model: Name and Path columns, the question Delete asks (the
// test sees it as "Confirm Deletion: " plus this text), and no focus on the search field after an
// add.
ManagerLayout PluginLayout() {
    ManagerLayout layout;
    layout.Title = "Plugin Manager";
    layout.Columns = {{"Plugin Name", 140}, {"Plugin Path", 360}};
    layout.SearchLabel = "Enter Plugin name to select";
    layout.DeleteQuestion = "Are you sure you want to delete this plugin?";
    layout.FocusSearchAfterAdd = false;
    return layout;
}

// Recomputed on every call; every read and write in this file goes through this one path, so the
// list and the entry dialog always work on the same key.
std::string ListPath() {
    return ConsoleKeyPath(P::kKey);
}

}  // namespace

CPluginManagerModel::CPluginManagerModel(IConsolePrompt& prompt)
    : CManagerDialogModel(PluginLayout(), prompt) {}

// Reads #1..#count in number order, so rows appear in entry-number order, not sorted by name; a
// count that cannot be read shows an error with an empty title and adds no rows.
void CPluginManagerModel::PopulateList() {
    DWORD count = 0;
    DWORD error = 0;
    if (!CountEntries(ListPath(), count, error)) {
        Prompt().Tell("", error == kRegistryAccessDenied ? "Access Denied in Reading Registry Key"
                                                         : "Error in Reading Registry Key");
        return;
    }
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey(ListPath())) {
        return;
    }
    // Only numbers up to the count are visited: with entries #1 and #3 and a count of 2, #3 is
    // never read.
    for (int n = 1; n <= static_cast<int>(count); ++n) {
        // A number that does not open is skipped, but the walk goes on to the next one.
        if (!key.OpenSubKey(NumberedEntryName(n))) {
            continue;
        }
        const std::string name = key.QueryStringValue(P::kName);
        // An empty Name ends the whole listing: with names "one", "" and "three", only "one" is
        // shown.
        if (name.empty()) {
            break;
        }
        List().AddItem(name, key.QueryStringValue(P::kPath));
        // Closed before the next OpenSubKey so each entry is read on its own; a skipped number
        // never opened a subkey, so it needs no close.
        key.CloseSubKey();
    }
    key.CloseKey();
}

// Finds the entry by the row's Key, the first entry with that Name, and lets NumberedList close
// the gap: deleting #2 of four moves #4 into #2. A name with no entry removes nothing, yet the
// result is still true; only a count that cannot be read gives false.
bool CPluginManagerModel::DeleteRecord(int row) {
    DWORD count = 0;
    DWORD error = 0;
    if (!CountEntries(ListPath(), count, error)) {
        return false;
    }
    const int entry = FindEntry(ListPath(), count, P::kName, List().Row(row).Key);
    if (entry > 0) {
        NumberedList(ListPath()).Remove(entry);
    }
    return true;
}

CPluginEntryModel::CPluginEntryModel(IConsolePrompt& prompt, int mode, std::string name)
    : m_strName(std::move(name)), m_Prompt(prompt), m_nMode(mode) {}

// Only modify mode reads anything; when no entry has the name or its subkey does not open,
// m_strPath keeps whatever it held.
void CPluginEntryModel::Load() {
    HostDebugLog().Write("\n Initializing the Plugin Entry Dialog");
    if (m_nMode != kModify) {
        return;
    }
    HostDebugLog().Write("\n Modifying the entry");
    DWORD count = 0;
    DWORD error = 0;
    if (!CountEntries(ListPath(), count, error)) {
        HostDebugLog().Write("\n Error occured while getting Plugin Count");
        return;
    }
    HostDebugLog().Write("\n Closing Registry");
    HostDebugLog().Write("\n Getting Plugin Count");
    // FindEntry returns the first match in number order, so with two entries named "tool" the
    // dialog shows the path of the lower number.
    const int entry = FindEntry(ListPath(), count, P::kName, m_strName);
    if (entry > 0) {
        CRegistryKey key(HKEY_LOCAL_MACHINE);
        if (key.OpenKey(ListPath()) && key.OpenSubKey(NumberedEntryName(entry))) {
            m_strPath = key.QueryStringValue(P::kPath);
        }
    }
    HostDebugLog().Write("\n Closing Registry Key");
    HostDebugLog().Write("\n Updating Data");
}

// stat must succeed and report a regular file, so folders and missing paths fail; the suffix plays
// no part, only the run permission does.
bool CPluginEntryModel::IsProgramFile(const std::string& path) {
    // On this platform a program is any regular file the user may run, whatever its name.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Trims both fields in place, so the stored values are the trimmed ones; "   " becomes empty and
// is refused as a missing name. The 20-character limit counts bytes after trimming. The path is
// checked only for being empty.
bool CPluginEntryModel::ValidateData() {
    m_strName = TrimBlanks(m_strName);
    m_strPath = TrimBlanks(m_strPath);
    if (m_strName.empty()) {
        HostDebugLog().Write("\n Invalid Plugin Name, Returning false");
        m_Prompt.Tell(kVantrellMessageTitle, "Please Enter Plugin Name");
        return false;
    }
    if (m_strName.size() > kMaxNameChars) {
        HostDebugLog().Write("\n Plugin Name is Too Long, Returning false");
        m_Prompt.Tell(kVantrellMessageTitle, "You can not enter more than 20 characters in Plugin Name");
        return false;
    }
    if (m_strPath.empty()) {
        HostDebugLog().Write("\n Invalid Plugin Path, Returning false");
        m_Prompt.Tell(kVantrellMessageTitle, "Please Select File");
        return false;
    }
    return true;
}

bool CPluginEntryModel::Done() {
    HostDebugLog().Write("\n Updating Data in Plugin Dialog");
    HostDebugLog().Write("\n Validating Data");
    if (!ValidateData()) {
        return false;
    }
    HostDebugLog().Write("\n ValidateData() Returned True");
    DWORD count = 0;
    DWORD error = 0;
    // Modify mode rewrites only Path of the first entry with the name; Name itself is never
    // rewritten.
    if (m_nMode == kModify) {
        HostDebugLog().Write("\n Modifying Data");
        if (!CountEntries(ListPath(), count, error)) {
            HostDebugLog().Write("\n Error in reading Registry value");
            return false;
        }
        HostDebugLog().Write("\n Getting Plugin Count");
        HostDebugLog().Write("\n Closing Registry");
        const int entry = FindEntry(ListPath(), count, P::kName, m_strName);
        CRegistryKey key(HKEY_LOCAL_MACHINE);
        if (entry > 0 && key.OpenKey(ListPath()) && key.OpenSubKey(NumberedEntryName(entry))) {
            key.SetStringValue(P::kPath, m_strPath);
        }
        HostDebugLog().Write("\n Closing Registry Key");
        return true;
    }
    HostDebugLog().Write("\n Adding New Value");
    // A list that does not exist yet does not stop an add; any other error while counting does.
    if (!CountEntries(ListPath(), count, error) && error != kRegistryNotFound) {
        HostDebugLog().Write("\n Error in reading registry");
        return false;
    }
    HostDebugLog().Write("\n Quering Plugin Count");
    HostDebugLog().Write("\n Setting Plugin values in registry");
    // FreeEntryNumber is asked for a number, not count + 1: with #1 and #3 present the new entry
    // takes #2, so no entry is overwritten; 0 means no number is left.
    const int number = FreeEntryNumber(ListPath());
    if (number == 0) {
        m_Prompt.Tell(kVantrellMessageTitle, "No more plugins can be registered.");
        return false;
    }
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (!CreateEntry(P::kKey, number, key)) {
        return false;
    }
    key.SetStringValue(P::kName, m_strName);
    key.SetStringValue(P::kPath, m_strPath);
    HostDebugLog().Write("\n Closing Registry");
    // The two writes are not checked one by one; the key's last recorded error decides the result.
    return key.GetLastError() == kRegistrySuccess;
}

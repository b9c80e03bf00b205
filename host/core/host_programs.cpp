/*
 * Reads the Plugins and Wizards registry lists and starts the programs they name, plus the user
 * registration program, without waiting for them. ReadPluginPrograms and StartPluginProgram both
 * open Plugins through OpenPlugins and map command ids to entries "#1", "#2", and so on by their
 * offset from Command::kFirstPluginProgram. Every start goes through StartDetached, which writes
 * either success or the launcher's error to the host debug log. Each call opens its own
 * CRegistryKey, and the functions share no state.
 */
#include "host/core/host_programs.h"

#include <sys/types.h>
#include <unistd.h>

#include "common/debug_log.h"
#include "common/numbered_list.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "host/core/host_log.h"
#include "host/core/registry_result.h"
#include "platform/program_launcher.h"

namespace {

const std::string kPluginsKeyPath = std::string(RegistryLayout::kRoot) + "\\" + RegistryLayout::Plugins::kKey;
constexpr const char* kUserRegistrationFolder = "User Registration";
constexpr const char* kUserRegistrationFile = "user-registration";

// Opens Plugins and counts its entries; a failure shows its message.
bool OpenPlugins(CRegistryKey& key, DWORD& count) {
    // When opening fails, no key is open and only the registry message is shown; when counting
    // fails, the opened key is closed first. On success the caller must close it.
    if (!key.OpenKey(kPluginsKeyPath)) {
        CheckRegistryResult(key.GetLastError());
        return false;
    }
    if (!key.QuerySubKeyCount(count)) {
        CheckRegistryResult(key.GetLastError());
        key.CloseKey();
        return false;
    }
    return true;
}

// "/opt/p/run" gives "/opt/p"; a path with no slash, or one whose only slash is the first
// character, gives "".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool StartDetached(const std::string& path, const std::string& work_dir, const std::string& what) {
    pid_t pid = 0;
    std::string error;
    // The argument vector holds only the program's own path.
    if (!ProgramLauncher::StartDetached(path, {path}, work_dir, pid, error)) {
        HostDebugLog().Write("\n " + what + " \"" + path + "\" not started: " + error);
        return false;
    }
    HostDebugLog().Write("\n " + what + " \"" + path + "\" started");
    return true;
}

}  // namespace

std::vector<MenuItem> ReadPluginPrograms() {
    std::vector<MenuItem> items;
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    DWORD count = 0;
    if (!OpenPlugins(key, count)) {
        return items;
    }
    // Caps the menu at last + 1 items even when Plugins lists more entries.
    const DWORD last = Command::kLastPluginProgram - Command::kFirstPluginProgram;
    for (DWORD k = 0; k < count && k <= last; ++k) {
        // An entry that does not open is skipped, so its id goes unused and later entries keep
        // their own ids.
        if (!key.OpenSubKey(NumberedEntryName(static_cast<int>(k + 1)))) {
            continue;
        }
        const std::string name = key.QueryStringValue(RegistryLayout::Plugins::kName);
        key.CloseSubKey();
        // An empty Name ends the list, even when later entries exist.
        if (name.empty()) {
            break;
        }
        // Entry "#k+1" gets id kFirstPluginProgram + k, so "#1" has kFirstPluginProgram.
        items.push_back({Command::kFirstPluginProgram + static_cast<int>(k), name});
    }
    key.CloseKey();
    return items;
}

bool StartPluginProgram(int id) {
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    DWORD count = 0;
    if (!OpenPlugins(key, count) || count == 0) {
        return false;
    }
    int n = static_cast<int>(count);
    // Searches entries 1 to count - 1; with no match, n stays at count. With count 3, id
    // kFirstPluginProgram + 1 starts "#2", and kFirstPluginProgram + 5 starts "#3".
    for (int candidate = 1; candidate < static_cast<int>(count); ++candidate) {
        if (id == Command::kFirstPluginProgram - 1 + candidate) {
            n = candidate;
            break;
        }
    }
    std::string path;
    // If the entry does not open, the path stays empty and is still passed to StartDetached.
    if (key.OpenSubKey(NumberedEntryName(n))) {
        path = key.QueryStringValue(RegistryLayout::Plugins::kPath);
        key.CloseSubKey();
    }
    key.CloseKey();
    // The program runs in the folder that holds it.
    return StartDetached(path, FolderOf(path), "Plug-in program");
}

bool RunWizard(const std::string& name) {
    CDebugLog& log = HostDebugLog();
    CRegistryKey wizards(HKEY_LOCAL_MACHINE);
    if (!wizards.OpenKey(RegistryLayout::kWizardsKeyPath)) {
        log.Write("\n Invalid Wizard");
        return false;
    }
    log.Write("\n Getting Wizard Count");
    DWORD count = 0;
    if (!wizards.QuerySubKeyCount(count)) {
        log.Write("\n Error in reading Registry value");
        return false;
    }
    // The first entry whose Name matches exactly is started; entries that do not open are skipped.
    for (DWORD n = 1; n <= count; ++n) {
        if (!wizards.OpenSubKey(NumberedEntryName(static_cast<int>(n)))) {
            continue;
        }
        const bool match = wizards.QueryStringValue(RegistryLayout::Wizards::kName) == name;
        // Path is read only for the matching entry.
        const std::string path = match ? wizards.QueryStringValue(RegistryLayout::Wizards::kPath) : "";
        wizards.CloseSubKey();
        if (match) {
            // The start result is not used, so the function returns true even when no entry
            // matched or the start failed.
            StartDetached(path, "", "Wizard");
            break;
        }
    }
    log.Write("\n Closing Registry Key");
    wizards.CloseKey();
    return true;
}

std::string UserRegistrationProgram() {
    char buffer[4096];
    // If getcwd fails, the path becomes "./User Registration/user-registration", relative to
    // wherever the process then runs.
    const std::string current = ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
    return current + "/" + kUserRegistrationFolder + "/" + kUserRegistrationFile;
}

bool StartUserRegistration() {
    return StartDetached(UserRegistrationProgram(), "", "User registration program");
}

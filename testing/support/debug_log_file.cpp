/*
 * Writes the log folder and the logging-on level under the module's debug-log key, then opens the
 * log, so that Open finds the settings. Any failed registry step returns false before Open is
 * called.
 */
#include "testing/support/debug_log_file.h"

#include "common/debug_log.h"
#include "common/registry_layout.h"
#include "platform/registry_store.h"

bool OpenDebugLogFile(CDebugLog& log, const std::string& module, const std::string& path) {
    namespace L = RegistryLayout::DebugLogs;
    const std::string key = std::string(RegistryLayout::kRoot) + "\\" + L::kKey + "\\" + module;
    if (RegistryStore::CreateKey(key) != kRegistrySuccess ||
        RegistryStore::WriteString(key, L::kLogDir, path) != kRegistrySuccess ||
        RegistryStore::WriteDword(key, L::kLoggingLevel, L::kLoggingOn) != kRegistrySuccess) {
        return false;
    }
    log.Open(RegistryLayout::kRoot, module, true);
    return log.IsOpen();
}

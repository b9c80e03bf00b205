// registry_defaults.h: the configuration values that no component of the gateway writes, and the
// writer that puts them into an instance's registry without disturbing what is already there.
#pragma once
#include <string>
#include <vector>

#include "platform/deployment_config.h"
#include "platform/registry_hive.h"
#include "tools/setup/instance_files.h"
#include "tools/setup/setup_report.h"

// One value below a key.
struct DefaultValue {
    enum class Kind { kString, kDword, kProtected };

    static DefaultValue String(std::string name, std::string text);
    static DefaultValue Dword(std::string name, DWORD number);
    // A password: given in clear, stored in the protected form.
    static DefaultValue Protected(std::string name, std::string clear);

    std::string Name;
    Kind Type = Kind::kString;
    std::string Text;  // kString, kProtected (clear)
    DWORD Number = 0;  // kDword
};

// Values of one key below the configuration root ("Feeders\\SIMULATOR"). Each is written only where it
// is missing. With `OnlyWhenKeyMissing` nothing is written once the key exists at all: an operator who
// removed every mail domain keeps none.
struct DefaultKey {
    std::string Key;
    std::vector<DefaultValue> Values;
    bool OnlyWhenKeyMissing = false;
};

// One entry of a numbered list ("#1", "#2", ...), recognised by its Name. Missing values of an entry of
// that name are filled in; a new entry is added only to a list that is missing or empty, so entries an
// operator removed or renumbered stay as they are.
struct DefaultListEntry {
    std::string List;  // "Spoolers"
    std::string Name;  // value "Name" of the entry
    std::vector<DefaultValue> Values;
};

struct RegistryDefaults {
    std::vector<DefaultKey> Keys;
    std::vector<DefaultListEntry> Entries;
};

// Where the modules and programs of this installation are.
struct InstallationFolders {
    std::string LibDir;  // Kestlebury.so, Tolvarn.so, Hollinbrake.so, Quenbridge.so
    std::string BinDir;  // pendlewick
};

// The values for a new instance.
RegistryDefaults InstanceRegistryDefaults(const InstancePaths& paths, const InstallationFolders& folders,
                                          const DeploymentConfig& deployment);

// Writes the defaults through CRegistryKey below the configuration root, creating keys as needed.
// `force` rewrites every value (lists keep their entries and numbering). False when a write failed.
bool WriteRegistryDefaults(const RegistryDefaults& defaults, bool force, SetupReport& report);

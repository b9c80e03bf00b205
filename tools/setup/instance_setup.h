// instance_setup.h: makes a new gateway instance, or completes one, without disturbing what it holds.
//
// An instance is its folder: spool folders, logs, run, keys (with the machine key), dev, the registry,
// deployment.conf, the ODBC files and the database. Anything already there is kept: registry values
// are written only where missing, files only where absent, and the machine key and the database are
// never replaced.
#pragma once
#include <string>

#include "tools/setup/instance_files.h"
#include "tools/setup/registry_defaults.h"
#include "tools/setup/setup_report.h"

struct SetupOptions {
    std::string Home;  // the instance folder; made absolute by Run
    InstallationFolders Folders;
    bool ForceDefaults = false;  // rewrite every registry default (files, key and database stay)
};

// Owned by the tool's main (or a test) for one run, on one thread. Points VANTRELL_HOME at the
// instance for the rest of the process, since the registry and the key are found through it.
class InstanceSetup {
public:
    explicit InstanceSetup(SetupOptions options);

    // False when something could not be made; the report says what.
    bool Run();
    const SetupReport& Report() const { return m_Report; }
    const std::string& Home() const { return m_Options.Home; }

private:
    bool MakeFolders(const InstancePaths& paths);
    bool MakeMachineKey(const InstancePaths& paths);
    bool MakePriorityFolders();
    bool MakeDatabase(const InstancePaths& paths);

    SetupOptions m_Options;
    SetupReport m_Report;
};

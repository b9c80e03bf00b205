// spooler_manager.h: loads the spooler plug-ins the registry lists ("Spoolers\#n"), makes their
// objects, runs each on its own thread and stops them, by list or by name.
#pragma once
#include <cstdint>
#include <string>

#include "common/message_server.h"
#include "common/message_spooler.h"
#include "host/core/plugin_library.h"
#include "host/core/plugin_manager.h"

class CRegistryKey;
class DbConnection;
class PluginLoadLog;

// One listed spooler (ownership: see PluginRecord). `pRunning` is the object its thread took over:
// borrowed, and used only through Thread.WhileObjectLives, since the object deletes itself when its
// thread ends.
struct SpoolerInfo : PluginRecord<CMessageSpooler> {
    CMessageSpooler* pRunning = nullptr;  // null unless its thread was started and not yet stopped
    InitSpoolerProc pEntry = nullptr;
    std::string SpoolDir;  // at most 259 bytes

    bool HasObject() const { return pObject != nullptr || pRunning != nullptr; }
};

// Owned by the service manager; every call on the host's user-interface thread. Owns the records and
// the loaded libraries. Stopping blocks until the spooler's thread has ended. Not copyable.
class CSpoolerManager final : public PluginManagerOf<SpoolerInfo> {
public:
    // `load_log_dir` is the folder of "Spooler.log"; `database` (may be null) goes to SetDatabaseHandle.
    CSpoolerManager(std::string load_log_dir, DbConnection* database);
    ~CSpoolerManager() override;  // stops and unloads what is still there

    bool LoadSpoolers();

    // PluginManager
    bool StartAll() override;
    void StopAll() override;
    void UnloadAll() override;
    bool Start(const std::string& name) override;
    void Stop(const std::string& name) override;
    bool IsActive(const std::string& name) const override;  // Active of the first record of that name
    bool IsRunning(const std::string& name) const override;

    // The host's own names for the operations by name.
    bool StartSpooler(const std::string& name) { return Start(name); }
    void StopSpooler(const std::string& name) { Stop(name); }
    bool IsSpoolerActive(const std::string& name) const { return IsActive(name); }
    bool IsSpoolerRunning(const std::string& name) const { return IsRunning(name); }
    void SetSpoolerThreadCount(const std::string& name, std::int32_t count) { SetThreadCount(name, count); }

    // Log type of a spooler's notices by its name: "SMS" 4, "Error" 5, "Mail" 1, "Service" 4 (case
    // sensitive, first match), else 0.
    static std::int32_t LogTypeOf(const std::string& name);

private:
    bool LoadSpooler(CRegistryKey& list, int number, PluginLoadLog& log);  // see LoadEntry
    bool MakeObject(SpoolerInfo& record);   // InitSpooler, folder and thread count; false when null
    bool StartThread(SpoolerInfo& record);  // posts the start notice on success, an error notice otherwise
    void StopRecord(SpoolerInfo& record);   // stop, quit message, wait, stop notice
};

// spooler_manager.h: loads the spooler plug-ins the registry lists ("Spoolers\#n"), makes their
// objects, runs each on its own thread and stops them, by list or by name.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/message_server.h"
#include "host/core/plugin_library.h"

class CMessageSpooler;
class DbConnection;

// One listed spooler. The object is borrowed: once its thread runs it belongs to that thread, which
// deletes it when it ends; an object whose thread never started belongs to the manager.
struct SpoolerInfo {
    CMessageSpooler* pObject = nullptr;  // null until made and again after a stop
    std::string Name;                    // at most 63 bytes; by-name operations ignore case
    std::uint16_t Active = 0;            // the registry's Active (low 16 bits), then the running flag
    InitSpoolerProc pEntry = nullptr;
    std::int32_t ThreadCount = 0;
    std::string SpoolDir;  // at most 259 bytes
    ThreadHandle Thread;   // empty when stopped; outlives the object
};

// Owned by the service manager; every call on the host's user-interface thread. Owns the records and
// the loaded libraries. Stopping blocks until the spooler's thread has ended. Not copyable.
class CSpoolerManager {
public:
    // `load_log_dir` is the folder of "Spooler.log"; `database` (may be null) goes to SetDatabaseHandle.
    CSpoolerManager(std::string load_log_dir, DbConnection* database);
    ~CSpoolerManager();  // stops and unloads what is still there
    CSpoolerManager(const CSpoolerManager&) = delete;
    CSpoolerManager& operator=(const CSpoolerManager&) = delete;

    bool LoadSpoolers();
    bool StartAll();
    void StopAll();
    void UnloadAll();

    bool StartSpooler(const std::string& name);
    void StopSpooler(const std::string& name);
    bool IsSpoolerActive(const std::string& name) const;
    bool IsSpoolerRunning(const std::string& name) const;
    void SetSpoolerThreadCount(const std::string& name, std::int32_t count);
    // The record's Name, or nullptr for an index out of range.
    const char* GetName(int index) const;

    const std::vector<SpoolerInfo>& Records() const { return m_Records; }

    // Log type of a spooler's notices by its name: "SMS" 4, "Error" 5, "Mail" 1, "Service" 4 (case
    // sensitive, first match), else 0.
    static std::int32_t LogTypeOf(const std::string& name);

private:
    bool MakeObject(SpoolerInfo& record);   // InitSpooler, folder and thread count; false when null
    bool StartThread(SpoolerInfo& record);  // posts the start notice on success, an error notice otherwise
    void StopRecord(SpoolerInfo& record);   // stop, quit message, wait, stop notice
    SpoolerInfo* FindByName(const std::string& name, bool active_only);

    std::string m_strLoadLogDir;
    DbConnection* m_pDatabase;
    std::vector<PluginLibrary> m_Libraries;  // declared first: released after the records
    std::vector<SpoolerInfo> m_Records;      // registry order
};

// Case-insensitive comparison of plug-in names (ASCII letters).
bool SamePluginName(const std::string& a, const std::string& b);

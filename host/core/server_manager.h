// server_manager.h: loads the server plug-ins the registry lists ("Servers\#n" and
// "Servers\MessageServer"), keeps one object of each, starts and stops them, by list or by name.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/message_server.h"
#include "host/core/plugin_library.h"

// One listed server; the object is made at load and deleted at unload.
struct ServerInfo {
    std::unique_ptr<CMessageServer> pObject;
    std::string Name;  // at most 63 bytes; by-name operations ignore case
    std::int32_t ThreadCount = 0;
    std::uint16_t Active = 0;  // the registry's Active (low 16 bits), then the running flag
    ThreadHandle Thread;       // from Start; empty when stopped
};

// Owned by the service manager; every call on the host's user-interface thread. Owns the records, the
// server objects and the loaded libraries (objects are always deleted before their library is
// released). Stopping blocks until the server's thread has ended. Not copyable.
class CServerManager {
public:
    // `load_log_dir` is the folder of "Server.log"; `database` (may be null) goes to SetDatabaseHandle.
    CServerManager(std::string load_log_dir, DbConnection* database);
    ~CServerManager();  // stops and unloads what is still there
    CServerManager(const CServerManager&) = delete;
    CServerManager& operator=(const CServerManager&) = delete;

    bool LoadServers();
    bool StartAll();
    void StopAll();
    void UnloadAll();

    // True when the server's thread was started.
    bool StartServer(const std::string& name);
    void StopServer(const std::string& name);
    bool IsServerActive(const std::string& name) const;
    void SetServerThreadCount(const std::string& name, std::int32_t count);
    const char* GetName(int index) const;
    int GetCount() const { return static_cast<int>(m_Records.size()); }

    const std::vector<ServerInfo>& Records() const { return m_Records; }

private:
    void StopRecord(ServerInfo& record);  // Stop, then wait for the thread's end

    std::string m_strLoadLogDir;
    DbConnection* m_pDatabase;
    std::vector<PluginLibrary> m_Libraries;  // declared first: released after the records
    std::vector<ServerInfo> m_Records;       // registry order (MessageServer where the numbering breaks)
};

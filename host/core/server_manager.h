// server_manager.h: loads the server plug-ins the registry lists ("Servers\#n" and
// "Servers\MessageServer"), keeps one object of each, starts and stops them, by list or by name.
#pragma once
#include <cstdint>
#include <string>

#include "common/message_server.h"
#include "host/core/plugin_library.h"
#include "host/core/plugin_manager.h"

class CRegistryKey;
class DbConnection;
class PluginLoadLog;

// One listed server (ownership: see PluginRecord); the object is made at load and deleted at unload.
struct ServerInfo : PluginRecord<CMessageServer> {};

// Owned by the service manager; every call on the host's user-interface thread. Owns the records, the
// server objects and the loaded libraries (objects are always deleted before their library is
// released). Stopping blocks until the server's thread has ended. Not copyable.
class CServerManager final : public PluginManagerOf<ServerInfo> {
public:
    // `load_log_dir` is the folder of "Server.log"; `database` (may be null) goes to SetDatabaseHandle.
    CServerManager(std::string load_log_dir, DbConnection* database);
    ~CServerManager() override;  // stops and unloads what is still there

    bool LoadServers();

    // PluginManager
    bool StartAll() override;
    void StopAll() override;
    void UnloadAll() override;
    bool Start(const std::string& name) override;  // true when the server's thread was started
    void Stop(const std::string& name) override;
    bool IsActive(const std::string& name) const override;  // true when any record of that name is
    bool IsRunning(const std::string& name) const override;

    // The host's own names for the operations by name.
    bool StartServer(const std::string& name) { return Start(name); }
    void StopServer(const std::string& name) { Stop(name); }
    bool IsServerActive(const std::string& name) const { return IsActive(name); }
    void SetServerThreadCount(const std::string& name, std::int32_t count) { SetThreadCount(name, count); }

private:
    bool LoadServer(CRegistryKey& list, int number, PluginLoadLog& log);  // see LoadEntry
    void StopRecord(ServerInfo& record);  // Stop, then wait for the thread's end
};

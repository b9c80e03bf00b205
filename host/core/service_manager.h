// service_manager.h: brings the host's services up and down: the database connection, then the
// spooler and server plug-ins, started servers first, shut down spoolers first.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "host/core/database_connection.h"
#include "host/core/server_manager.h"
#include "host/core/spooler_manager.h"

// The start of the message shown when the data source fails; the failure's detail follows it.
inline constexpr const char* kNoDatabaseText =
    "Unable to connect to Database. Please check the DSN settings.";

// Owned by the main frame's controller; every call on the user-interface thread. Owns the database
// connection and both managers. Not copyable.
class CServiceManager {
public:
    // `load_log_dir` is the folder of "Spooler.log" and "Server.log".
    explicit CServiceManager(std::string load_log_dir);
    ~CServiceManager();  // Shutdown
    CServiceManager(const CServiceManager&) = delete;
    CServiceManager& operator=(const CServiceManager&) = delete;

    // Connects, loads the spoolers, loads the servers; shows the failure's message and keeps nothing
    // loaded when one fails. A data source that cannot be reached or read is shown as kNoDatabaseText
    // and the connection's FailureDetail, on one line.
    bool Init();
    // Starts the servers, then the spoolers; always true.
    bool StartAll();
    // Stops and unloads the spoolers, then the servers, then closes the database.
    void Shutdown();

    bool StartServer(const std::string& name);
    void StopServer(const std::string& name);
    bool IsServerActive(const std::string& name) const;
    void SetServerThreadCount(const std::string& name, std::int32_t count);

    bool StartSpooler(const std::string& name);
    void StopSpooler(const std::string& name);
    bool IsSpoolerActive(const std::string& name) const;
    bool IsSpoolerRunning(const std::string& name) const;
    void SetSpoolerThreadCount(const std::string& name, std::int32_t count);

    // Starts the subscriber reload when a database connection exists.
    void ReloadSubscribers();

    CDatabaseConnection* Database() { return m_pDatabase.get(); }
    CServerManager* Servers() { return m_pServers.get(); }
    CSpoolerManager* Spoolers() { return m_pSpoolers.get(); }

private:
    std::string m_strLoadLogDir;
    std::unique_ptr<CDatabaseConnection> m_pDatabase;  // declared first: outlives the plug-ins using it
    std::unique_ptr<CServerManager> m_pServers;
    std::unique_ptr<CSpoolerManager> m_pSpoolers;
};

/*
 * Brings the host's services up in order: the database connection, then the spooler manager, then
 * the server manager. Both managers share the one connection. Init undoes what it built when a
 * later step fails, except that it keeps the connection object after a failed Connect. Each
 * by-name call forwards to its manager, and does nothing or returns false when that manager does
 * not exist.
 */
#include "host/core/service_manager.h"

#include "host/core/host_log.h"

CServiceManager::CServiceManager(std::string load_log_dir) : m_strLoadLogDir(std::move(load_log_dir)) {}

CServiceManager::~CServiceManager() {
    Shutdown();
}

bool CServiceManager::Init() {
    m_pDatabase = std::make_unique<CDatabaseConnection>();
    // On a failed Connect, m_pDatabase is kept so callers can read FailureDetail and the
    // connection state. No manager is built.
    if (!m_pDatabase->Connect()) {
        // The operator sees which data source and file failed and how, not only that one did.
        HostMessageBox(std::string(kNoDatabaseText) + " " + m_pDatabase->FailureDetail());
        return false;  // the connection object is kept, as it was made
    }
    // Both managers get this raw pointer, so m_pDatabase must be reset after them, as it is on
    // every failure path here and in Shutdown.
    DbConnection* connection = &m_pDatabase->Connection();

    m_pSpoolers = std::make_unique<CSpoolerManager>(m_strLoadLogDir, connection);
    if (!m_pSpoolers->LoadSpoolers()) {
        HostMessageBox("Spooler Manager Error");
        m_pSpoolers->UnloadAll();
        m_pSpoolers.reset();
        m_pDatabase.reset();
        return false;
    }

    m_pServers = std::make_unique<CServerManager>(m_strLoadLogDir, connection);
    if (!m_pServers->LoadServers()) {
        HostMessageBox("Server Manager Error");
        // A server failure also unloads the spoolers already loaded, then drops the connection,
        // leaving all three pointers null.
        m_pServers->UnloadAll();
        m_pServers.reset();
        m_pSpoolers->UnloadAll();
        m_pSpoolers.reset();
        m_pDatabase.reset();
        return false;
    }
    return true;
}

bool CServiceManager::StartAll() {
    if (m_pServers) {
        m_pServers->StartAll();
    }
    if (m_pSpoolers) {
        m_pSpoolers->StartAll();
    }
    return true;
}

// Each manager is stopped before it is unloaded, spoolers before servers, and the database is
// closed only after both managers are gone.
void CServiceManager::Shutdown() {
    if (m_pSpoolers) {
        m_pSpoolers->StopAll();
        m_pSpoolers->UnloadAll();
        m_pSpoolers.reset();
    }
    if (m_pServers) {
        m_pServers->StopAll();
        m_pServers->UnloadAll();
        m_pServers.reset();
    }
    m_pDatabase.reset();
}

bool CServiceManager::StartServer(const std::string& name) {
    return m_pServers && m_pServers->StartServer(name);
}

void CServiceManager::StopServer(const std::string& name) {
    if (m_pServers) {
        m_pServers->StopServer(name);
    }
}

bool CServiceManager::IsServerActive(const std::string& name) const {
    return m_pServers && m_pServers->IsServerActive(name);
}

void CServiceManager::SetServerThreadCount(const std::string& name, std::int32_t count) {
    if (m_pServers) {
        m_pServers->SetServerThreadCount(name, count);
    }
}

bool CServiceManager::StartSpooler(const std::string& name) {
    return m_pSpoolers && m_pSpoolers->StartSpooler(name);
}

void CServiceManager::StopSpooler(const std::string& name) {
    if (m_pSpoolers) {
        m_pSpoolers->StopSpooler(name);
    }
}

bool CServiceManager::IsSpoolerActive(const std::string& name) const {
    return m_pSpoolers && m_pSpoolers->IsSpoolerActive(name);
}

bool CServiceManager::IsSpoolerRunning(const std::string& name) const {
    return m_pSpoolers && m_pSpoolers->IsSpoolerRunning(name);
}

void CServiceManager::SetSpoolerThreadCount(const std::string& name, std::int32_t count) {
    if (m_pSpoolers) {
        m_pSpoolers->SetSpoolerThreadCount(name, count);
    }
}

void CServiceManager::ReloadSubscribers() {
    if (m_pDatabase) {
        m_pDatabase->StartReload();
    }
}

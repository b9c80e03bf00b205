// mail_database.h: the host's database connection as the mail spooler's workers share it.
#pragma once
#include <atomic>
#include <mutex>

class DbConnection;

// One per loaded plug-in (the module's own, or a test's), living as long as the module. The host
// sets the connection once, before any start; workers read it on their threads. Owns the database
// mutex, which serialises the request-log inserts and the content-filter statements of all workers
// (the connection's own statement mutex still orders single statements against the host's).
// Not copyable.
class MailDatabase {
public:
    MailDatabase() = default;
    MailDatabase(const MailDatabase&) = delete;
    MailDatabase& operator=(const MailDatabase&) = delete;

    void SetConnection(DbConnection* connection) { m_pConnection.store(connection); }
    // The connection, or null when the host gave none (every statement then fails open).
    DbConnection* Connection() const { return m_pConnection.load(); }
    std::recursive_mutex& Mutex() { return m_Mutex; }

private:
    std::atomic<DbConnection*> m_pConnection{nullptr};  // borrowed from the host
    std::recursive_mutex m_Mutex;
};

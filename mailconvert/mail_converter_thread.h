// mail_converter_thread.h: the mail spooler: watches the mail spool folder and starts one worker per
// mail, never more at once than its thread count.
#pragma once
#include <memory>
#include <string>

#include "common/message_spooler.h"

class CDebugLog;
class CMailMessageFile;
class MailDatabase;
class MailRetryMemory;
struct MailWorkerShared;

// Ownership and threads as CMessageSpooler: made by InitSpooler, set up by the host, then owned by
// its own thread. Borrows the module's debug log, database and retry memory (all live as long as the
// module; the retry memory is the module's own unless another is given). Shares the worker slots
// ("MailMessageLock"), the in-flight count and the settings of the current start with the workers it started
// (MailWorkerShared).
class CMailConverterThread : public CMessageSpooler {
public:
    static constexpr const char* kSemaphoreName = "MailMessageLock";
    // Subfolder of the mail spool folder that takes the mail files that cannot be read.
    static constexpr const char* kFailedFolder = "Failed";
    // How often the wait for a worker slot looks for a stop, and how often it says it still waits.
    static constexpr Milliseconds kSlotPoll{100};
    static constexpr Milliseconds kStillWaitingEvery{30000};

    CMailConverterThread(CDebugLog* log, MailDatabase* database, MailRetryMemory* retries = nullptr);
    ~CMailConverterThread() override;

    // Starts a worker for the mail at `path`, waiting for a free slot first (until a stop). A mail held
    // by its writer stays in the folder for a later pass; one that cannot be read goes to Failed.
    void ProcessMessage(const std::string& path) override;
    // Base start-up, then the worker slots (at least one) and the settings (Domains, System\Filter).
    void Initialize() override;
    // Also publishes the folder as the application's mail spool folder.
    void SetSpoolDir(const std::string& folder) override;
    // Asks the thread to quit, then waits as the base does until no worker runs.
    void StopRunning() override;

    // The state of the current start (null before Initialize).
    std::shared_ptr<MailWorkerShared> Shared() const { return m_pShared; }

private:
    // False when the spooler stopped before a slot came free.
    bool WaitForSlot(CountingSemaphore& slots, const std::string& path);
    // Moves an opened mail file whose header cannot be read to Failed, with an event.
    void MoveAside(CMailMessageFile& mail);
    void Log(const std::string& text) const;

    MailDatabase* m_pDatabase;                    // borrowed
    MailRetryMemory* m_pRetries;                  // borrowed
    std::shared_ptr<MailWorkerShared> m_pShared;  // made by Initialize on the spooler thread
    // Set by StopRunning before it waits for the workers, so none is started after that wait: the
    // host unloads the module once the thread has ended. Guarded by *m_CountMutex.
    bool m_bStopping = false;
};

// mail_converter_thread.h: the mail spooler: watches the mail spool folder and starts one worker per
// mail, never more at once than its thread count.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "common/message_spooler.h"

class CDebugLog;
class MailDatabase;
struct MailWorkerShared;

// Ownership and threads as CMessageSpooler: made by InitSpooler, set up by the host, then owned by
// its own thread. Borrows the module's debug log and database (both live as long as the module).
// Shares the worker slots ("MailMessageLock"), the in-flight count and the settings of the current
// start with the workers it started (MailWorkerShared).
class CMailConverterThread : public CMessageSpooler {
public:
    static constexpr const char* kSemaphoreName = "MailMessageLock";

    CMailConverterThread(CDebugLog* log, MailDatabase* database);
    ~CMailConverterThread() override;

    // Starts a worker for the mail at `path`, waiting for a free slot first. A mail that cannot be
    // opened stays in the folder for a later pass.
    void ProcessMessage(const std::string& path) override;
    // Base start-up, then the worker slots and the settings (Domains, System\Filter).
    void Initialize() override;
    // Also publishes the folder as the application's mail spool folder.
    void SetSpoolDir(const std::string& folder) override;
    // Asks the thread to quit, then waits as the base does until no worker runs.
    void StopRunning() override;

    // The state of the current start (null before Initialize).
    std::shared_ptr<MailWorkerShared> Shared() const { return m_pShared; }

protected:
    // Base exit, then hands the all-done signal back and waits for a StopRunning still under way:
    // the base's wait may have taken the signal StopRunning waits for, and the object is deleted
    // when this returns.
    int ExitInstance() override;

private:
    MailDatabase* m_pDatabase;                    // borrowed
    std::shared_ptr<MailWorkerShared> m_pShared;  // made by Initialize on the spooler thread
    // Set by StopRunning before it waits for the workers, so none is started after that wait: the
    // host unloads the module once the thread has ended. Guarded by *m_CountMutex.
    bool m_bStopping = false;

    std::mutex m_StopLock;
    std::condition_variable m_StopChanged;
    bool m_bStopActive = false;  // guarded by m_StopLock: StopRunning has begun
    bool m_bStopDone = false;    // guarded by m_StopLock: StopRunning touches the object no more
};

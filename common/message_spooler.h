// message_spooler.h: the thread behind every spooler plug-in. It watches one spool folder and hands each
// complete "*.tmp" file in it, one at a time, to ProcessMessage.
#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/folder_watch.h"
#include "platform/sync.h"
#include "platform/wake_event.h"
#include "platform/worker_thread.h"

class CDebugLog;

// Ownership: made by a plug-in's InitSpooler; the host sets the folder and thread count, starts the
// thread, and from then on the object belongs to its thread, which deletes it when it ends
// (m_bAutoDelete). An object whose thread never starts is deleted by the host.
// Threads: SetSpoolDir and SetThreadCount on the host's thread before the start; InitInstance, Run,
// ProcessMessage and ExitInstance on the spooler thread; StopRunning on the host's thread while the
// spooler runs. Owns the folder watch, the all-done event and the count mutex (shared with the workers
// that a derived spooler starts, so they may outlive the object by a moment safely), and the worker
// semaphore a derived Initialize makes. Borrows the module's debug log (may be null).
//
// Timing: the loop waits for a change in the folder or kChangeWait, lists it, pauses kBetweenFiles
// between files and after each pass; each wait goes through Timing() and ActiveClock(), so tests can
// shorten or fake them.
class CMessageSpooler : public WorkerThread {
public:
    static constexpr const char* kClassName = "CMessageSpooler";
    static constexpr Milliseconds kChangeWait{5000};
    static constexpr Milliseconds kBetweenFiles{1000};
    static constexpr int kDefaultThreadCount = 15;

    explicit CMessageSpooler(CDebugLog* log = nullptr);
    ~CMessageSpooler() override;

    // Handles one complete spool file (full path). The base opens it under its lock and deletes it;
    // a file whose lock is held is left alone. A derived spooler must consume the file (delete it or
    // move it out of the folder) or leave it to be offered again on the next pass.
    virtual void ProcessMessage(const std::string& path);
    // Makes what the spooler needs before its first pass; the base makes the all-done event
    // (auto-reset, set). A derived version calls the base first.
    virtual void Initialize();
    // Stores the folder (a trailing "/" is dropped). Derived spoolers also publish it in AppSettings().
    virtual void SetSpoolDir(const std::string& folder);
    // Host's thread: ends the loop after the current file, waits (without a time limit, logging while
    // it waits) until no worker runs, and wakes the spooler thread. A stop that comes before the
    // thread's start-up ran is kept: the thread then ends without a pass.
    virtual void StopRunning();
    // Nothing in the base; the base loop does not call it.
    virtual void DoIdleProcessing();

    void SetThreadCount(int count) { m_nThreadCount = count; }
    int GetThreadCount() const { return m_nThreadCount; }
    const std::string& GetSpoolDir() const { return m_strSpoolDir; }
    bool IsContinuing() const { return m_bContinue.load(); }
    // The all-done event (null before Initialize); workers keep a copy.
    std::shared_ptr<Event> AllDoneEvent() const;

protected:
    bool InitInstance() override;
    int Run() override;
    int ExitInstance() override;

    // Waits kBetweenFiles unless StopRunning comes first; returns whether the spooler should go on.
    bool PauseBetweenFiles();
    // Waits Timing(`span`) unless StopRunning comes first; returns whether the spooler should go on.
    bool Pause(Milliseconds span);
    // Lists the folder's "*.tmp" files and offers each non-empty one; `at_start` deletes empty ones
    // (under their lock) instead of leaving them. Ends after the current file once m_bContinue clears.
    void PassOverFolder(bool at_start);
    // Lists the regular "*.tmp" files of `folder` (every regular file with `every_name`), as
    // ListTmpFiles does. An entry there that is not a regular file (a symbolic link above all) is left
    // alone and named in the log once, not on every pass. Spooler thread only.
    bool ListSpoolFolder(const std::string& folder, std::vector<std::string>& names, bool every_name = false);
    // The first step of a derived StopRunning that touches this object before calling the base's: from
    // here the spool thread, should it end meanwhile, waits for StopRunning to finish before it goes.
    void NoteStopRequested();

    std::shared_ptr<CountingSemaphore> m_pSemaphore;     // made by a derived Initialize
    std::shared_ptr<Event> m_hAllDoneEvent;              // set once by Initialize, guarded by m_StateLock
    int m_nThreadCount = kDefaultThreadCount;            // read-only once the thread runs
    std::shared_ptr<std::timed_mutex> m_CountMutex;      // guards a derived spooler's in-flight count
    std::atomic<bool> m_bContinue{false};                // written by InitInstance and StopRunning
    std::unique_ptr<FolderWatch> m_hChangeNotification;  // spooler thread only
    std::string m_strSpoolDir;                           // read-only once the thread runs
    CDebugLog* m_pLog;                                   // borrowed

private:
    void Log(const std::string& text) const;
    void WaitUntilAllDone(const std::shared_ptr<Event>& event, const char* who);

    mutable std::mutex m_StateLock;  // orders a stop against the start-up
    bool m_bStopRequested = false;   // guarded by m_StateLock
    bool m_bLoopRan = false;         // spool thread only: Run was entered, so only a stop can end it
    // Per folder, the entries that are not regular files and were already logged (spool thread only).
    std::map<std::string, std::vector<std::string>> m_LoggedOddEntries;
    // Set as the last act of StopRunning. The spool thread deletes this object when it ends, and its loop
    // ends as soon as a stop clears m_bContinue, so ExitInstance waits for this before letting it go.
    std::shared_ptr<Event> m_hStopDoneEvent;
    WakeEvent m_ChangeEvent;  // set by the folder watch and by StopRunning
    WakeEvent m_StopEvent;    // set by StopRunning
};

// sms_message_spooler.h: the text-message spooler thread: priority scan of the spool folder and
// hand-over of each message file to the next sending thread.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/message_spooler.h"
#include "platform/folder_changes.h"
#include "platform/worker_thread.h"
#include "textsender/engine/clean_up_pace.h"
#include "textsender/engine/spooler_context.h"

// Made by InitSpooler; the host sets its folder and thread count, starts it, and from then on it
// belongs to its thread, which deletes it when it ends. Owns the sending threads' handles and shares
// the context (database, counts, semaphore) with them. Threads: construction, SetSpoolDir and
// StopRunning on the host's thread; everything else on the spooler thread.
class CSMSMessageSpooler : public CMessageSpooler {
public:
    static constexpr const char* kTakingFolder = "InProccess";
    static constexpr Milliseconds kSemaphoreSlice{1000};
    // Pause before the scan starts again from the top after higher-priority work turned up, when the
    // pass before handed something over (else the loop's ordinary pause between files).
    static constexpr Milliseconds kRestartPause{100};
    // An empty message file this old is deleted: no writer takes that long between making and filling.
    static constexpr std::chrono::seconds kEmptyFileAge{60};

    CSMSMessageSpooler();
    ~CSMSMessageSpooler() override;

    void ProcessMessage(const std::string& path) override;
    void Initialize() override;
    void SetSpoolDir(const std::string& folder) override;
    // Tells every sending thread to end after what was posted to it, joins them, then stops the loop.
    void StopRunning() override;
    void DoIdleProcessing() override;

    bool IsDispatched(const std::string& path);
    bool PruneDispatchedList();
    void DeleteOldSMS();
    // Moves the file into `folder`, under a fresh "SMS" name when its own is taken there.
    static bool MoveToPriorityDir(const std::string& path, const std::string& folder);

    // For tests: the channel the sending threads use instead of the protocol table (before the start).
    void SetFeederFactory(std::function<std::unique_ptr<CMessageFeeder>()> factory) {
        m_MakeFeeder = std::move(factory);
    }
    int MinPriorityFolder() const { return m_nMinPriorityFolder; }
    int MaxPriorityFolder() const { return m_nMaxPriorityFolder; }
    int FeederThreadCount() const;
    std::shared_ptr<SpoolerContext> Context() const { return m_pContext; }
    const std::vector<std::string>& DispatchedFiles() const { return m_DispatchedFiles; }
    // One pass of the scan as the loop makes it (for tests that drive the scan themselves).
    void ScanOnce();

protected:
    int Run() override;
    int ExitInstance() override;

private:
    void ProceedSMSPriorityFile(int priority, bool& restart);
    // Whether the scan should pass on the file at `path`: a regular file with content. An empty one is
    // left out, and deleted once it is older than kEmptyFileAge.
    bool HasContent(const std::string& path);
    // Deletes an empty file of this user that an earlier run left in the taking folder, under its lock.
    void RemoveEmptyLeftover(const std::string& path);
    // Forgets the hand-overs whose files have gone on: the list stays as short as the work in flight.
    void DropDoneHandOvers();
    // Waits before a restart of the scan; false once the spooler is stopping.
    bool PauseBeforeRestart();
    bool HasHigherPriorityFiles(int last);
    // Lists `folder`: whether one of its files has content.
    bool HoldsFileWithContent(const std::string& folder);
    void MoveRootFilesToLowestPriority();
    std::string PriorityFolder(int priority) const;
    void StopFeeders();
    void Log(const std::string& text) const;

    int m_nSMSMaxAge = 60;
    CleanUpPace m_CleanUpPace;  // spooler thread only
    int m_nMinPriorityFolder = 0;
    int m_nMaxPriorityFolder = 0;
    std::vector<std::string> m_DispatchedFiles;  // spooler thread only
    int m_nHandedOver = 0;                       // spooler thread only: hand-overs since the pass began
    std::size_t m_nCurrentFeeder = 0;            // guarded by m_CountMutex
    // Spooler thread only: the folders above the lowest-priority one, and which of them had work when
    // last listed.
    FolderChanges m_HigherFolders;
    std::vector<bool> m_HigherHadWork;
    mutable std::mutex m_ThreadsLock;
    std::vector<ThreadHandle> m_FeederThreads;  // guarded by m_ThreadsLock
    std::shared_ptr<SpoolerContext> m_pContext;
    // Made with the object, so StopRunning may set it from the host's thread at any time; shared
    // with the sending threads, whose waits on their peers it cuts short.
    std::shared_ptr<WakeEvent> m_pStopping = std::make_shared<WakeEvent>();
    std::function<std::unique_ptr<CMessageFeeder>()> m_MakeFeeder;
};

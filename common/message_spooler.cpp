#include "common/message_spooler.h"

#include <fcntl.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "common/debug_log.h"
#include "platform/format.h"
#include "platform/locked_file.h"
#include "platform/spool_file_ops.h"
#include "platform/system_error.h"
#include "platform/timing_profile.h"

namespace {

// How often an unbounded wait for the workers says it is still waiting.
constexpr Milliseconds kStillWaitingEvery{30000};

}  // namespace

CMessageSpooler::CMessageSpooler(CDebugLog* log)
    : m_CountMutex(std::make_shared<std::timed_mutex>()),
      m_pLog(log),
      m_hStopDoneEvent(std::make_shared<Event>(Event::kManualReset, false)) {}

CMessageSpooler::~CMessageSpooler() {
    // Before the members go: the watcher thread sets m_ChangeEvent.
    if (m_hChangeNotification) {
        m_hChangeNotification->Close();
    }
}

void CMessageSpooler::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

std::shared_ptr<Event> CMessageSpooler::AllDoneEvent() const {
    std::lock_guard<std::mutex> guard(m_StateLock);
    return m_hAllDoneEvent;
}

void CMessageSpooler::SetSpoolDir(const std::string& folder) {
    m_strSpoolDir = folder;
    while (m_strSpoolDir.size() > 1 && m_strSpoolDir.back() == '/') {
        m_strSpoolDir.pop_back();
    }
}

void CMessageSpooler::Initialize() {
    std::lock_guard<std::mutex> guard(m_StateLock);
    m_hAllDoneEvent = std::make_shared<Event>(Event::kAutoReset, true);
}

void CMessageSpooler::DoIdleProcessing() {}

void CMessageSpooler::ProcessMessage(const std::string& path) {
    LockedFile file;
    if (file.Open(path, O_RDONLY) != SpoolFileResult::kDone) {
        return;  // held by its writer or gone: offered again or not at all
    }
    file.Remove();
    file.Close();
}

bool CMessageSpooler::InitInstance() {
    {
        std::lock_guard<std::mutex> guard(m_StateLock);
        if (m_bStopRequested) {
            return false;  // stopped before it started: no start-up, no pass
        }
        m_bContinue = true;
    }
    Initialize();
    if (!AllDoneEvent()) {
        m_bContinue = false;
        return false;
    }
    m_hChangeNotification = std::make_unique<FolderWatch>();
    if (!m_hChangeNotification->Open(m_strSpoolDir, m_ChangeEvent)) {
        Log("\n Cannot watch the spool folder " + m_strSpoolDir + ": " +
            SystemErrorText(m_hChangeNotification->LastError()));
        m_bContinue = false;
        return false;
    }
    PassOverFolder(true);
    return true;
}

bool CMessageSpooler::PauseBetweenFiles() {
    return Pause(kBetweenFiles);
}

bool CMessageSpooler::Pause(Milliseconds span) {
    ActiveClock().WaitFor(Timing(span), m_StopEvent);
    return m_bContinue;
}

void CMessageSpooler::PassOverFolder(bool at_start) {
    // Armed again before listing: a change during the pass sets the event for the next wait.
    m_ChangeEvent.Reset();
    std::vector<std::string> names;
    if (!m_bContinue || !ListSpoolFolder(m_strSpoolDir, names)) {
        return;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string path = m_strSpoolDir + "/" + names[i];
        long long size = FileSize(path);
        if (size >= 0) {  // a file gone since the listing is skipped
            if (size > 0) {
                ProcessMessage(path);
            } else if (at_start) {
                // Only under its lock: a writer that holds it is still filling the file.
                DeleteLocked(path, true);
            }
        }
        if (!m_bContinue || i + 1 == names.size()) {
            return;
        }
        if (!PauseBetweenFiles()) {
            return;
        }
    }
}

bool CMessageSpooler::ListSpoolFolder(const std::string& folder, std::vector<std::string>& names,
                                      bool every_name) {
    std::vector<std::string> others;
    const bool listed = every_name ? ListRegularFiles(folder, names, nullptr, &others)
                                   : ListTmpFiles(folder, names, nullptr, &others);
    if (!listed) {
        return false;
    }
    std::vector<std::string>& logged = m_LoggedOddEntries[folder];
    if (others != logged) {
        for (const std::string& name : others) {
            if (std::find(logged.begin(), logged.end(), name) == logged.end()) {
                Log("\n Left alone, not a regular file: " + folder + "/" + name);
            }
        }
        // Forget the ones gone, so one that comes back is named again.
        logged = std::move(others);
    }
    if (logged.empty()) {
        m_LoggedOddEntries.erase(folder);
    }
    return true;
}

int CMessageSpooler::Run() {
    m_bLoopRan = true;
    while (m_bContinue) {
        ActiveClock().WaitFor(Timing(kChangeWait), m_ChangeEvent);  // a change and a time-out alike
        if (!m_bContinue) {
            break;
        }
        try {
            PassOverFolder(false);
        } catch (const std::exception& error) {
            Log(std::string("\n Error during a pass over the spool folder: ") + error.what());
        } catch (...) {
            Log("\n Error during a pass over the spool folder");
        }
        if (!m_bContinue) {
            break;
        }
        PauseBetweenFiles();
    }
    PostQuitMessage(0);
    return WorkerThread::Run();  // takes the quit message and runs ExitInstance
}

void CMessageSpooler::WaitUntilAllDone(const std::shared_ptr<Event>& event, const char* who) {
    WaitWithoutLimit([&](Milliseconds slice) { return event->Wait(slice); },
                     [&](Milliseconds total) {
                         Log(Format("\n %s: still waiting for the spooler's workers to end (%lld s)", who,
                                    static_cast<long long>(total.count() / 1000)));
                     },
                     kStillWaitingEvery);
}

int CMessageSpooler::ExitInstance() {
    if (m_hChangeNotification) {
        m_hChangeNotification->Close();
        m_hChangeNotification.reset();
    }
    if (std::shared_ptr<Event> all_done = AllDoneEvent()) {
        WaitUntilAllDone(all_done, "ExitInstance");  // a worker started after StopRunning ends here
        all_done->Set();  // no worker runs: a StopRunning still waiting must not block on the taken signal
    }
    bool stop_requested = false;
    {
        std::lock_guard<std::mutex> guard(m_StateLock);
        stop_requested = m_bStopRequested;
    }
    if (m_bLoopRan || stop_requested) {
        // The loop ended because a stop cleared m_bContinue, or a stop came before the start-up: that
        // StopRunning may still be using this object, which goes away with the thread.
        WaitUntilAllDone(m_hStopDoneEvent, "ExitInstance (stop)");
    }
    return WorkerThread::ExitInstance();
}

void CMessageSpooler::NoteStopRequested() {
    std::lock_guard<std::mutex> guard(m_StateLock);
    m_bStopRequested = true;
}

void CMessageSpooler::StopRunning() {
    std::shared_ptr<Event> all_done;
    const std::shared_ptr<Event> stop_done = m_hStopDoneEvent;
    {
        std::lock_guard<std::mutex> guard(m_StateLock);
        m_bStopRequested = true;
        m_bContinue = false;
        all_done = m_hAllDoneEvent;
    }
    if (all_done) {
        WaitUntilAllDone(all_done, "StopRunning");
    }
    m_StopEvent.Set();
    m_ChangeEvent.Set();
    if (all_done) {
        all_done->Set();  // the wait above took the signal; ExitInstance must not block on it
    }
    stop_done->Set();  // last touch: from here the spool thread may end and delete this object
}

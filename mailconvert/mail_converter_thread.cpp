#include "mailconvert/mail_converter_thread.h"

#include "common/debug_log.h"
#include "common/vantrell_settings.h"
#include "mailconvert/mail_message_file.h"
#include "mailconvert/mail_spooler_settings.h"
#include "mailconvert/mail_worker.h"
#include "platform/format.h"
#include "platform/thread_message.h"

CMailConverterThread::CMailConverterThread(CDebugLog* log, MailDatabase* database)
    : CMessageSpooler(log), m_pDatabase(database) {}

CMailConverterThread::~CMailConverterThread() = default;

void CMailConverterThread::SetSpoolDir(const std::string& folder) {
    AppSettings().m_strMailSpoolDir = folder;
    CMessageSpooler::SetSpoolDir(folder);
}

void CMailConverterThread::Initialize() {
    CMessageSpooler::Initialize();
    auto shared = std::make_shared<MailWorkerShared>();
    shared->Database = m_pDatabase;
    shared->Log = m_pLog;
    shared->CountMutex = m_CountMutex;
    shared->AllDone = AllDoneEvent();
    m_pSemaphore = OpenNamedSemaphore(kSemaphoreName, m_nThreadCount, m_nThreadCount);
    shared->Slots = m_pSemaphore;
    shared->Settings = MailSpoolerSettings::Read();
    m_pShared = std::move(shared);
}

void CMailConverterThread::ProcessMessage(const std::string& path) {
    std::shared_ptr<MailWorkerShared> shared = m_pShared;
    if (!shared || !shared->Slots) {
        return;
    }
    WaitWithoutLimit([&](Milliseconds slice) { return shared->Slots->Wait(slice); },
                     [&](Milliseconds total) {
                         if (m_pLog != nullptr) {
                             m_pLog->Write(Format("\n Still waiting for a free mail worker (%lld s)",
                                                  static_cast<long long>(total.count() / 1000)));
                         }
                     });
    auto mail = std::make_unique<CMailMessageFile>(m_pLog);
    if (!mail->OpenMailFile(path)) {
        mail.reset();
        shared->Slots->Release();
        return;
    }
    if (!shared->CountIn(m_bStopping)) {
        mail.reset();  // stopping: the mail stays for the next start
        shared->Slots->Release();
        return;
    }
    std::unique_ptr<CMailWorker> worker;
    bool started = false;
    try {
        worker = std::make_unique<CMailWorker>(std::move(mail), shared);
        started = worker->CreateThread();
    } catch (...) {
        started = false;
    }
    if (started) {
        worker.release();  // the worker's thread owns it now and deletes it when done
        return;
    }
    if (m_pLog != nullptr) {
        m_pLog->Write("\n Cannot start a mail worker for " + path);
    }
    shared->CountOut();
    shared->Slots->Release();
    // Leaving here destroys the worker and closes the mail file; the mail stays for a later pass.
}

void CMailConverterThread::StopRunning() {
    {
        std::lock_guard<std::mutex> guard(m_StopLock);
        m_bStopActive = true;
    }
    {
        std::lock_guard<std::timed_mutex> guard(*m_CountMutex);
        m_bStopping = true;
    }
    PostThreadMessage(WM_QUIT);
    CMessageSpooler::StopRunning();
    // Notified under the lock: once it is released, ExitInstance may return and the object go.
    std::lock_guard<std::mutex> guard(m_StopLock);
    m_bStopDone = true;
    m_StopChanged.notify_all();
}

int CMailConverterThread::ExitInstance() {
    const int code = CMessageSpooler::ExitInstance();
    if (std::shared_ptr<Event> all_done = AllDoneEvent()) {
        all_done->Set();  // no worker runs any more (none starts once stopping)
    }
    std::unique_lock<std::mutex> lock(m_StopLock);
    m_StopChanged.wait(lock, [this] { return !m_bStopActive || m_bStopDone; });
    return code;
}

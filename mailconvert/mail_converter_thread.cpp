#include "mailconvert/mail_converter_thread.h"

#include <algorithm>

#include "common/debug_log.h"
#include "common/event_notice.h"
#include "common/main_window_port.h"
#include "common/vantrell_settings.h"
#include "mailconvert/mail_message_file.h"
#include "mailconvert/mail_retry_memory.h"
#include "mailconvert/mail_spooler_settings.h"
#include "mailconvert/mail_worker.h"
#include "platform/format.h"
#include "platform/thread_message.h"

CMailConverterThread::CMailConverterThread(CDebugLog* log, MailDatabase* database, MailRetryMemory* retries)
    : CMessageSpooler(log),
      m_pDatabase(database),
      m_pRetries(retries != nullptr ? retries : &ModuleRetryMemory()) {}

CMailConverterThread::~CMailConverterThread() = default;

void CMailConverterThread::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

void CMailConverterThread::SetSpoolDir(const std::string& folder) {
    // Under the settings lock: the other spoolers copy the settings while this one starts.
    UpdateAppSettings([&folder](CVantrellSettings& settings) { settings.m_strMailSpoolDir = folder; });
    CMessageSpooler::SetSpoolDir(folder);
}

void CMailConverterThread::Initialize() {
    CMessageSpooler::Initialize();
    auto shared = std::make_shared<MailWorkerShared>();
    shared->Database = m_pDatabase;
    shared->Log = m_pLog;
    shared->Retries = m_pRetries;
    shared->CountMutex = m_CountMutex;
    shared->AllDone = AllDoneEvent();
    // Without a slot nothing would ever be converted, and the spooler thread would wait for one forever.
    const int slots = std::max(1, m_nThreadCount);
    if (slots != m_nThreadCount) {
        Log(Format("\n Thread count %d read as %d", m_nThreadCount, slots));
    }
    m_pSemaphore = OpenNamedSemaphore(kSemaphoreName, slots, slots);
    shared->Slots = m_pSemaphore;
    shared->Settings = MailSpoolerSettings::Read();
    m_pShared = std::move(shared);
}

bool CMailConverterThread::WaitForSlot(CountingSemaphore& slots, const std::string& path) {
    Milliseconds waited{0};
    Milliseconds next_line = kStillWaitingEvery;
    while (!slots.Wait(kSlotPoll)) {
        // Only a worker's end frees a slot, and the slots may be shared: a stop must not wait for one.
        if (!IsContinuing()) {
            Log("\n Stopping: " + path + " stays for the next start");
            return false;
        }
        waited += kSlotPoll;
        if (waited >= next_line) {
            Log(Format("\n Still waiting for a free mail worker (%lld s)",
                       static_cast<long long>(waited.count() / 1000)));
            next_line += kStillWaitingEvery;
        }
    }
    return true;
}

void CMailConverterThread::MoveAside(CMailMessageFile& mail) {
    const std::string path = mail.GetFilePath();
    const std::string name = path.substr(path.rfind('/') + 1);
    // Offered again it would fail again, every pass; moved, it is kept for the operator.
    if (!mail.MoveMailFile(GetSpoolDir() + "/" + kFailedFolder)) {
        Log("\n The unreadable mail file " + path + " stays in the folder");
        return;
    }
    PostEventNotice(kActionErroneousMailReceived,
                    Format("Unreadable Mail File %s Moved To Failed", name.c_str()), LOG_MAIL);
}

void CMailConverterThread::ProcessMessage(const std::string& path) {
    std::shared_ptr<MailWorkerShared> shared = m_pShared;
    if (!shared || !shared->Slots) {
        return;
    }
    if (!WaitForSlot(*shared->Slots, path)) {
        return;
    }
    auto mail = std::make_unique<CMailMessageFile>(m_pLog);
    if (!mail->OpenMailFile(path)) {
        if (mail->IsOpen()) {
            MoveAside(*mail);  // opened under its lock, so complete: its header is damaged
        }
        // Otherwise held by its writer or gone: a later pass offers it again or not at all.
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
    Log("\n Cannot start a mail worker for " + path);
    shared->CountOut();
    shared->Slots->Release();
    // Leaving here destroys the worker and closes the mail file; the mail stays for a later pass.
}

void CMailConverterThread::StopRunning() {
    // Before the quit message: a thread that ends on it must not delete this object under us.
    NoteStopRequested();
    {
        std::lock_guard<std::timed_mutex> guard(*m_CountMutex);
        m_bStopping = true;
    }
    PostThreadMessage(WM_QUIT);
    // The base's last act; from its return the spool thread may end and delete this object.
    CMessageSpooler::StopRunning();
}

#include "textsender/engine/sms_message_spooler.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>

#include "common/channel/protocol_table.h"
#include "common/db/db_statement.h"
#include "common/db/vantrell_data_source.h"
#include "common/debug_log.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "platform/file_mode.h"
#include "platform/format.h"
#include "platform/spool_file_ops.h"
#include "platform/timing_profile.h"
#include "textsender/engine/feeder_thread.h"

namespace {

constexpr const char* kDeleteOld = "DELETE FROM RecentSMS WHERE SentTime <= ?";
constexpr int kDeleteTries = 5;
constexpr Milliseconds kStillWaitingEvery{30000};

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CSMSMessageSpooler::CSMSMessageSpooler() : CMessageSpooler(&KestleburyLog()) {
    namespace L = RegistryLayout;
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (key.OpenKey(L::kRoot)) {
        if (key.OpenSubKey("Servers\\MessageServer")) {
            m_nMinPriorityFolder = static_cast<int>(key.QueryDWORDValue("MinPriority"));
            m_nMaxPriorityFolder = static_cast<int>(key.QueryDWORDValue("MaxPriority"));
        }
        if (key.OpenSubKey(L::System::kKey)) {
            m_nSMSMaxAge = static_cast<int>(key.QueryDWORDValue(L::System::kSMSMaxAge));
        }
        key.CloseKey();
    }
}

CSMSMessageSpooler::~CSMSMessageSpooler() = default;

void CSMSMessageSpooler::Log(const std::string& text) const {
    KestleburyLog().Write(text);
}

void CSMSMessageSpooler::SetSpoolDir(const std::string& folder) {
    CMessageSpooler::SetSpoolDir(folder);
    const std::string spool = GetSpoolDir();
    UpdateAppSettings([&spool](CVantrellSettings& settings) { settings.m_strSMSSpoolDir = spool; });
}

int CSMSMessageSpooler::FeederThreadCount() const {
    std::lock_guard<std::mutex> guard(m_ThreadsLock);
    return static_cast<int>(m_FeederThreads.size());
}

std::string CSMSMessageSpooler::PriorityFolder(int priority) const {
    return Format("%s/%d", m_strSpoolDir.c_str(), priority);
}

void CSMSMessageSpooler::Initialize() {
    namespace L = RegistryLayout;
    CMessageSpooler::Initialize();
    // What this run works with: the console may change the settings meanwhile, and a restart of the
    // spooler takes the new ones.
    const CVantrellSettings settings = AppSettingsSnapshot();
    const std::string& protocol = settings.m_strFeederProtocol;
    // Only the web gateways send from a pool; the name matches as the channel factory matches it.
    int count = ChannelProtocols::UsesSendingThreadPool(protocol) ? GetThreadCount() : 1;
    if (count < 1) {
        count = 1;
    }
    SetThreadCount(count);

    auto context = std::make_shared<SpoolerContext>();
    context->CountMutex = m_CountMutex;
    context->AllDone = AllDoneEvent();
    m_pSemaphore = OpenNamedSemaphore("SMSMessageLock", count, count);
    context->Semaphore = m_pSemaphore;
    context->Log = &KestleburyLog();
    context->MakeFeeder = m_MakeFeeder;
    context->Stopping = m_pStopping;
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (key.OpenKey(L::kRoot) && key.OpenSubKey(L::System::kKey)) {
        context->SMSLimit = static_cast<int>(key.QueryDWORDValue(L::System::kSMSLimit));
    }
    if (!OpenVantrellDataSource(context->Database)) {
        Log("\n error in connect with database");
        Log("\n " + context->Database.LastError());
    }
    m_pContext = context;

    for (int i = 0; i < count && m_bContinue; ++i) {
        auto* thread = new CFeederThread(context);
        context->CountUp();
        if (!thread->CreateThread()) {
            delete thread;
            context->CountDown();
            Log("\n Could not start a sending thread");
            continue;
        }
        std::lock_guard<std::mutex> guard(m_ThreadsLock);
        m_FeederThreads.push_back(thread->Handle());
    }
    WaitWithoutLimit([&](Milliseconds slice) { return context->AllDone->Wait(slice); },
                     [&](Milliseconds) { Log("\n Still waiting for the sending threads to start"); },
                     kStillWaitingEvery);
    {
        std::lock_guard<std::timed_mutex> guard(*m_CountMutex);
        context->InFlight = 0;
        context->AllDone->Set();  // the wait took the signal; nothing is in flight
    }

    // Files an earlier run left in the taking folder go out again first. An empty one is not a
    // message: the run was stopped between emptying a sent file and deleting it.
    const std::string root = settings.m_strSMSSpoolDir;
    const std::string taking = root + "/" + kTakingFolder;
    const std::string target = Format("%s/%u", root.c_str(), settings.m_nMinPriority);
    std::vector<std::string> names;
    if (ListSpoolFolder(taking, names, true)) {
        for (const std::string& name : names) {
            const std::string path = taking + "/" + name;
            long long size = 0;
            WallTimePoint changed;
            if (!RegularFileStatus(path, size, changed)) {
                continue;
            }
            if (size == 0) {
                RemoveEmptyLeftover(path);
                continue;
            }
            MoveToPriorityDir(path, target);
        }
    }
}

void CSMSMessageSpooler::RemoveEmptyLeftover(const std::string& path) {
    // Only this spooler puts files into the taking folder, and no sending thread has been handed one
    // yet: an empty one of ours is a leftover whatever its age. One of another user is not ours.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || info.st_uid != ::geteuid()) {
        return;
    }
    if (DeleteLocked(path, true) == SpoolFileResult::kDone) {
        Log("\n Deleted an empty message file left in the taking folder: " + path);
    }
}

bool CSMSMessageSpooler::MoveToPriorityDir(const std::string& path, const std::string& folder) {
    std::string moving = path;
    return CFeederThread::MoveFileFromTo(moving, folder);
}

int CSMSMessageSpooler::Run() {
    while (m_bContinue) {
        try {
            ScanOnce();
        } catch (const std::exception& error) {
            Log(std::string("\nCatching Error in RUN: ") + error.what());
        } catch (...) {
            Log("\nCatching Error in RUN");
        }
        if (!m_bContinue) {
            break;
        }
        PauseBetweenFiles();
    }
    PostQuitMessage(0);
    return WorkerThread::Run();
}

void CSMSMessageSpooler::ScanOnce() {
    if (m_nMinPriorityFolder == 0 && m_nMaxPriorityFolder == 0 && !IsFolder(PriorityFolder(0))) {
        if (!MakeFolderWithMode(PriorityFolder(0), 0775)) {
            Log("\n Can not Create DefaultDirectory for SMSPriority ");
        }
    }
    if (m_nMinPriorityFolder < 0 || m_nMaxPriorityFolder < 0 || m_nMaxPriorityFolder < m_nMinPriorityFolder) {
        return;
    }
    bool restart = true;
    bool first = true;
    while (restart && m_bContinue) {
        if (!first && !PauseBeforeRestart()) {
            return;
        }
        first = false;
        m_nHandedOver = 0;
        DropDoneHandOvers();
        restart = false;
        for (int p = m_nMinPriorityFolder; p <= m_nMaxPriorityFolder && m_bContinue; ++p) {
            ProceedSMSPriorityFile(p, restart);
            if (restart) {
                break;
            }
        }
    }
}

bool CSMSMessageSpooler::PauseBeforeRestart() {
    // Higher-priority work that cannot be handed over yet (its writer still holds it, its sending
    // thread has not taken it) would otherwise have the scan restart as fast as it can list.
    if (m_nHandedOver == 0) {
        return PauseBetweenFiles();
    }
    return Pause(kRestartPause);
}

bool CSMSMessageSpooler::HasContent(const std::string& path) {
    long long size = 0;
    WallTimePoint changed;
    if (!RegularFileStatus(path, size, changed)) {
        return false;
    }
    if (size > 0) {
        return true;
    }
    // Not work. Left over when a run was stopped between emptying a sent file and deleting it; but a
    // writer may have made it a moment ago and be about to fill it, so only an old one goes, under its
    // lock.
    const WallTimePoint cutoff = ActiveClock().WallNow() - kEmptyFileAge;
    if (changed < cutoff && DeleteAbandonedEmpty(path, cutoff) == SpoolFileResult::kDone) {
        Log("\n Deleted an empty message file older than a minute: " + path);
    }
    return false;
}

void CSMSMessageSpooler::ProceedSMSPriorityFile(int priority, bool& restart) {
    restart = false;
    const int prev = priority - 1;
    std::vector<std::string> names;
    ListSpoolFolder(PriorityFolder(priority), names);  // a missing folder counts as an empty one
    bool found_work = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string path = PriorityFolder(priority) + "/" + names[i];
        if (HasContent(path)) {
            found_work = true;
            if (!IsDispatched(path)) {
                m_DispatchedFiles.push_back(path);
                ++m_nHandedOver;
                ProcessMessage(path);
            }
        }
        if (!m_bContinue) {
            return;
        }
        if (prev >= 0 && HasHigherPriorityFiles(prev)) {
            restart = true;
            return;
        }
        if (i + 1 == names.size()) {
            break;
        }
        PruneDispatchedList();
    }
    if (!found_work) {
        if (prev >= 0 && HasHigherPriorityFiles(prev)) {
            restart = true;
        } else {
            MoveRootFilesToLowestPriority();
        }
    }
}

bool CSMSMessageSpooler::HasHigherPriorityFiles(int last) {
    const std::size_t above = static_cast<std::size_t>(m_nMaxPriorityFolder - m_nMinPriorityFolder);
    if (m_HigherFolders.Folders().size() != above ||
        (above > 0 && m_HigherFolders.Folders()[0] != PriorityFolder(m_nMinPriorityFolder))) {
        // First use, or the spool folder moved: watch every folder that is above another.
        std::vector<std::string> folders;
        for (int p = m_nMinPriorityFolder; p < m_nMaxPriorityFolder; ++p) {
            folders.push_back(PriorityFolder(p));
        }
        m_HigherFolders.Open(folders);
        m_HigherHadWork.assign(folders.size(), true);
    }
    m_HigherFolders.TakeEvents();
    for (int i = m_nMinPriorityFolder; i <= last && m_bContinue; ++i) {
        const std::size_t index = static_cast<std::size_t>(i - m_nMinPriorityFolder);
        if (index >= above) {
            if (HoldsFileWithContent(PriorityFolder(i))) {
                return true;
            }
            continue;
        }
        // A folder that had no work when last listed is listed again only once its watch saw a change.
        if (!m_HigherHadWork[index] && !m_HigherFolders.MayHaveChanged(index)) {
            continue;
        }
        // Clean before the listing: what arrives while it runs shows as a change next time. Counted
        // as having work until the listing says otherwise, so a listing cut short is made again.
        m_HigherFolders.MarkClean(index);
        m_HigherHadWork[index] = true;
        m_HigherHadWork[index] = HoldsFileWithContent(PriorityFolder(i));
        if (m_HigherHadWork[index]) {
            return true;
        }
    }
    return false;
}

bool CSMSMessageSpooler::HoldsFileWithContent(const std::string& folder) {
    std::vector<std::string> names;
    ListSpoolFolder(folder, names);
    for (const std::string& name : names) {
        if (FileSize(folder + "/" + name) > 0) {
            return true;
        }
    }
    return false;
}

void CSMSMessageSpooler::MoveRootFilesToLowestPriority() {
    const std::string target = PriorityFolder(m_nMaxPriorityFolder);
    if (!m_bContinue || !IsFolder(target)) {
        return;
    }
    std::vector<std::string> names;
    if (!ListSpoolFolder(m_strSpoolDir, names)) {
        return;
    }
    for (const std::string& name : names) {
        if (!m_bContinue) {
            return;
        }
        const std::string path = m_strSpoolDir + "/" + name;
        if (!HasContent(path)) {
            continue;
        }
        // A file still held by its writer, or whose name is taken there, waits for a later pass.
        int error = 0;
        if (MoveLocked(path, target + "/" + name, &error) == SpoolFileResult::kFailed &&
            (error == EACCES || error == EPERM)) {
            // Not to be opened by this user, so never locked here: moved on without its lock, so the
            // sending thread that is handed it sets it aside with a notice instead of it waiting here
            // for ever.
            MoveNoReplace(path, target + "/" + name);
        }
    }
}

bool CSMSMessageSpooler::IsDispatched(const std::string& path) {
    for (auto it = m_DispatchedFiles.begin(); it != m_DispatchedFiles.end(); ++it) {
        if (::strcasecmp(it->c_str(), path.c_str()) == 0) {
            m_DispatchedFiles.erase(it);
            return true;
        }
    }
    return false;
}

namespace {

// A hand-over is done once its file has left both the folder it was handed over from and the taking
// folder (sent, failed or put back).
bool IsHandOverDone(const std::string& path) {
    return !Exists(path) && !Exists(CFeederThread::SpoolRootOf(path) + "/" +
                                    CSMSMessageSpooler::kTakingFolder + "/" + NameOf(path));
}

}  // namespace

bool CSMSMessageSpooler::PruneDispatchedList() {
    for (auto it = m_DispatchedFiles.begin(); it != m_DispatchedFiles.end(); ++it) {
        if (IsHandOverDone(*it)) {
            m_DispatchedFiles.erase(it);
            return true;
        }
    }
    return false;
}

void CSMSMessageSpooler::DropDoneHandOvers() {
    // The list holds only the files still on their way.
    std::erase_if(m_DispatchedFiles, IsHandOverDone);
}

void CSMSMessageSpooler::DeleteOldSMS() {
    DbConnection* db = m_pContext ? m_pContext->Db() : nullptr;
    if (db == nullptr) {
        return;
    }
    const TimePoint now = ActiveClock().Now();
    if (!m_CleanUpPace.IsDue(now)) {
        return;
    }
    const DbTimestamp cutoff = LocalTimestamp(ActiveClock().WallNow() - std::chrono::minutes(m_nSMSMaxAge));
    for (int attempt = 0; attempt < kDeleteTries; ++attempt) {
        DbStatement statement(*db);
        if (!statement.IsAllocated()) {
            continue;
        }
        if (statement.Execute(kDeleteOld, {cutoff})) {
            m_CleanUpPace.Done(now);
            return;
        }
        Log("(ret != SQL_SUCCESS) && (ret != SQL_SUCCESS_WITH_INFO) condition true");
        Log(statement.ErrorText());
    }
}

void CSMSMessageSpooler::ProcessMessage(const std::string& path) {
    DeleteOldSMS();
    if (!m_pSemaphore || !m_pContext) {
        return;
    }
    // Waits for a free sending thread; a stop ends the wait.
    while (!m_pSemaphore->Wait(StopCheckTiming(kSemaphoreSlice))) {
        if (!m_bContinue) {
            return;
        }
    }
    if (!m_bContinue) {
        m_pSemaphore->Release();
        return;
    }
    try {
        std::lock_guard<std::timed_mutex> guard(*m_CountMutex);
        if (!m_bContinue) {
            m_pSemaphore->Release();
            return;
        }
        ThreadHandle thread;
        {
            std::lock_guard<std::mutex> threads(m_ThreadsLock);
            if (!m_FeederThreads.empty()) {
                if (m_nCurrentFeeder >= m_FeederThreads.size()) {
                    m_nCurrentFeeder = 0;
                }
                thread = m_FeederThreads[m_nCurrentFeeder++];
            }
        }
        if (!thread.IsValid()) {
            m_pSemaphore->Release();
            return;
        }
        if (thread.PostThreadMessage(CFeederThread::WM_FEEDER_SEND, 0, 0,
                                     std::make_unique<ValuePayload<std::string>>(path))) {
            ++m_pContext->InFlight;
            m_pContext->AllDone->Reset();
        } else {
            Log("** Releasing semaphore ..");
            m_pSemaphore->Release();
        }
    } catch (...) {
        Log("But closing spooler... due to comes in catch part");
        m_pSemaphore->Release();
    }
}

void CSMSMessageSpooler::DoIdleProcessing() {
    ThreadHandle thread;
    {
        std::lock_guard<std::timed_mutex> guard(*m_CountMutex);
        std::lock_guard<std::mutex> threads(m_ThreadsLock);
        if (m_FeederThreads.empty()) {
            return;
        }
        if (m_nCurrentFeeder >= m_FeederThreads.size()) {
            m_nCurrentFeeder = 0;
        }
        thread = m_FeederThreads[m_nCurrentFeeder++];
    }
    thread.PostThreadMessage(CFeederThread::WM_FEEDER_CHECKDELIVERY);
}

void CSMSMessageSpooler::StopFeeders() {
    std::vector<ThreadHandle> threads;
    {
        std::lock_guard<std::mutex> guard(m_ThreadsLock);
        threads = m_FeederThreads;
    }
    // The quit message queues behind every file already posted, so each thread finishes those first.
    for (const ThreadHandle& thread : threads) {
        thread.PostThreadMessage(WM_QUIT);
    }
    for (const ThreadHandle& thread : threads) {
        WaitWithoutLimit(
            [&](Milliseconds slice) { return thread.WaitForEnd(slice); },
            [&](Milliseconds) { Log("\n Still waiting for a sending thread to finish its messages"); },
            kStillWaitingEvery);
        thread.Join();
    }
}

void CSMSMessageSpooler::StopRunning() {
    try {
        // Before m_bContinue clears: a thread that ends on it must not delete this object under us.
        NoteStopRequested();
        {
            // Under the count mutex: no hand-over can slip in behind the quit messages.
            std::lock_guard<std::timed_mutex> guard(*m_CountMutex);
            m_bContinue = false;
        }
        m_pStopping->Set();
        StopFeeders();
        CMessageSpooler::StopRunning();
    } catch (...) {
        Log("Exception in stoprunning");
    }
}

int CSMSMessageSpooler::ExitInstance() {
    {
        std::lock_guard<std::timed_mutex> guard(*m_CountMutex);
        m_bContinue = false;
    }
    m_pStopping->Set();
    StopFeeders();
    const int code = CMessageSpooler::ExitInstance();
    if (m_pContext) {
        m_pContext->Database.Disconnect();  // every sending thread has ended
    }
    return code;
}

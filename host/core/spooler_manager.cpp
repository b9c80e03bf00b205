#include "host/core/spooler_manager.h"

#include <sys/stat.h>

#include <cctype>

#include "common/debug_log.h"
#include "common/main_window_port.h"
#include "common/message_spooler.h"
#include "common/numbered_list.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "host/core/host_log.h"
#include "host/core/plugin_load_log.h"
#include "host/core/registry_result.h"
#include "platform/format.h"
#include "platform/timing_profile.h"

namespace {

constexpr Milliseconds kStopPoll{500};
constexpr int kPollsBetweenLogLines = 20;

bool IsFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

bool SamePluginName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::int32_t CSpoolerManager::LogTypeOf(const std::string& name) {
    if (name.find("SMS") != std::string::npos) {
        return LOG_SMS;
    }
    if (name.find("Error") != std::string::npos) {
        return LOG_ERROR;
    }
    if (name.find("Mail") != std::string::npos) {
        return LOG_MAIL;
    }
    if (name.find("Service") != std::string::npos) {
        return LOG_SMS;
    }
    return LOG_ALL;
}

CSpoolerManager::CSpoolerManager(std::string load_log_dir, DbConnection* database)
    : m_strLoadLogDir(std::move(load_log_dir)), m_pDatabase(database) {}

CSpoolerManager::~CSpoolerManager() {
    StopAll();
    UnloadAll();
}

bool CSpoolerManager::LoadSpoolers() {
    using namespace RegistryLayout;
    CRegistryKey list(HKEY_LOCAL_MACHINE);
    DWORD count = 0;
    if (unsigned code = OpenPluginList(list, kSpoolersKeyPath, count); code != kRegistrySuccess) {
        return CheckRegistryResult(code);
    }

    PluginLoadLog log(PathJoin(m_strLoadLogDir, "Spooler.log"));
    for (DWORD i = 1; i <= count; ++i) {
        SpoolerInfo record;
        std::string library_path;
        unsigned active = 0;
        unsigned thread_count = 0;
        unsigned code = kRegistrySuccess;
        if (!list.OpenSubKey(NumberedEntryName(static_cast<int>(i)))) {
            code = list.GetLastError() != kRegistrySuccess ? list.GetLastError() : kRegistryNotFound;
        }
        if (code == kRegistrySuccess) {
            code = ReadPluginEntry(list, active, library_path, record.Name);
        }
        if (code == kRegistrySuccess) {
            code = ReadBoundedString(list, PluginEntry::kSpoolDir, PluginEntry::kSpoolDirMaxChars,
                                     record.SpoolDir);
        }
        if (code != kRegistrySuccess) {
            list.CloseSubKey();
            CheckRegistryResult(code);
            UnloadAll();
            return false;
        }
        record.Active = static_cast<std::uint16_t>(active & 0xffffu);

        // A file in place of the folder would pass a status check and stop the spooler at its start.
        if (!IsFolder(record.SpoolDir)) {
            list.CloseSubKey();
            HostMessageBox(Format("Invalid Spooler Directory : %s", record.SpoolDir.c_str()));
            continue;
        }
        code = ReadDword(list, PluginEntry::kThreadCount, thread_count);
        list.CloseSubKey();
        if (code != kRegistrySuccess) {
            CheckRegistryResult(code);
            UnloadAll();
            return false;
        }
        record.ThreadCount = static_cast<std::int32_t>(thread_count);

        PluginLibrary library;
        if (!library.Load(library_path)) {
            HostDebugLog().Write("\n Spooler " + record.Name + " not loaded: " + library.Error());
            continue;
        }
        record.pEntry = reinterpret_cast<InitSpoolerProc>(library.Resolve(kInitSpoolerExport));
        if (record.pEntry == nullptr) {
            HostDebugLog().Write("\n Spooler " + record.Name + ": " + library_path +
                                 " exports no InitSpooler");
            continue;  // the library is released here
        }
        log.WriteEntry(record.Name, reinterpret_cast<const void*>(record.pEntry));
        PassDatabaseHandle(library, m_pDatabase);
        m_Libraries.push_back(std::move(library));
        m_Records.push_back(std::move(record));
    }
    return m_Records.size() == count;
}

bool CSpoolerManager::MakeObject(SpoolerInfo& record) {
    CMessageSpooler* object = record.pEntry();
    if (object == nullptr) {
        HostDebugLog().Write("\n Spooler " + record.Name + ": InitSpooler made no object");
        return false;
    }
    object->SetSpoolDir(record.SpoolDir);
    object->SetThreadCount(record.ThreadCount);
    record.pObject = object;
    return true;
}

bool CSpoolerManager::StartThread(SpoolerInfo& record) {
    // Take the handle first: once running, the thread may end and delete the object at any moment.
    ThreadHandle thread = record.pObject->Handle();
    if (!record.pObject->CreateThread()) {
        // The object never ran, so it is still ours to delete.
        HostDebugLog().Write("\n Spooler " + record.Name + ": its thread could not be created");
        delete record.pObject;
        record.pObject = nullptr;
        record.Active = 0;
        PostEventNotice(kActionSpoolProcessorStopped, record.Name + " (its thread could not be started)",
                        LOG_ERROR);
        return false;
    }
    record.Thread = thread;
    record.Active = 1;
    PostEventNotice(kActionSpoolProcessorStarted, record.Name, LogTypeOf(record.Name));
    return true;
}

bool CSpoolerManager::StartAll() {
    for (auto& record : m_Records) {
        if (!MakeObject(record)) {
            record.Active = 0;  // nothing runs under this name
            continue;
        }
        if (record.Active == 0) {
            continue;  // made for its folder; a start by name runs it later
        }
        StartThread(record);  // a failure is reported; the other spoolers still start
    }
    return true;
}

void CSpoolerManager::StopRecord(SpoolerInfo& record) {
    ThreadHandle thread = record.Thread;
    // A spooler whose thread ends by itself deletes its object: stop it only while it still exists.
    if (!thread.WhileObjectLives([&] { record.pObject->StopRunning(); })) {
        HostDebugLog().Write("\n " + record.Name + " had already ended by itself");
    }
    thread.PostThreadMessage(WM_QUIT);
    for (int polls = 1; !thread.WaitForEnd(Timing(kStopPoll)); ++polls) {
        if (polls % kPollsBetweenLogLines == 0) {
            HostDebugLog().Write("\n Still waiting for " + record.Name + " to stop");
        }
    }
    record.Thread = ThreadHandle();
    record.pObject = nullptr;  // deleted itself with its thread
    PostEventNotice(kActionSpoolProcessorStopped, record.Name, LogTypeOf(record.Name));
}

void CSpoolerManager::StopAll() {
    for (auto& record : m_Records) {
        if (record.Active != 0 && record.pObject != nullptr && record.Thread.IsValid() &&
            record.Thread.IsRunning()) {
            StopRecord(record);
        }
    }
}

void CSpoolerManager::UnloadAll() {
    for (auto& record : m_Records) {
        if (record.pObject != nullptr && !record.Thread.IsValid()) {
            delete record.pObject;  // made but never started: the thread never took it over
        }
        record.pObject = nullptr;
    }
    m_Records.clear();
    m_Libraries.clear();
}

SpoolerInfo* CSpoolerManager::FindByName(const std::string& name, bool active_only) {
    for (auto& record : m_Records) {
        if ((!active_only || record.Active != 0) && SamePluginName(record.Name, name)) {
            return &record;
        }
    }
    return nullptr;
}

bool CSpoolerManager::StartSpooler(const std::string& name) {
    SpoolerInfo* record = FindByName(name, false);
    if (record == nullptr || record->Active != 0) {
        return false;
    }
    if (record->pObject == nullptr && !MakeObject(*record)) {
        return false;
    }
    return StartThread(*record);
}

void CSpoolerManager::StopSpooler(const std::string& name) {
    SpoolerInfo* record = FindByName(name, true);
    if (record == nullptr || record->pObject == nullptr) {
        return;
    }
    if (record->Thread.IsValid() && record->Thread.IsRunning()) {
        StopRecord(*record);
    } else {
        // The thread ended by itself and its object went with it: forget both, so that a start by
        // name makes a new object and really runs it again.
        HostDebugLog().Write("\n Spooler " + record->Name + " had already stopped");
        record->Thread = ThreadHandle();
        record->pObject = nullptr;
        PostEventNotice(kActionSpoolProcessorStopped, record->Name, LogTypeOf(record->Name));
    }
    record->Active = 0;
}

bool CSpoolerManager::IsSpoolerActive(const std::string& name) const {
    for (const auto& record : m_Records) {
        if (SamePluginName(record.Name, name)) {
            return record.Active != 0;
        }
    }
    return false;
}

bool CSpoolerManager::IsSpoolerRunning(const std::string& name) const {
    for (const auto& record : m_Records) {
        if (record.Active != 0 && SamePluginName(record.Name, name)) {
            return record.pObject != nullptr && record.Thread.IsValid() && record.Thread.IsRunning();
        }
    }
    return false;
}

void CSpoolerManager::SetSpoolerThreadCount(const std::string& name, std::int32_t count) {
    for (auto& record : m_Records) {
        if (SamePluginName(record.Name, name)) {
            record.ThreadCount = count;
        }
    }
}

const char* CSpoolerManager::GetName(int index) const {
    if (index < 0 || index >= static_cast<int>(m_Records.size())) {
        return nullptr;
    }
    return m_Records[static_cast<std::size_t>(index)].Name.c_str();
}

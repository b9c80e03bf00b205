#include "host/core/spooler_manager.h"

#include <sys/stat.h>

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

namespace {

bool IsFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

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
    : PluginManagerOf(std::move(load_log_dir), database) {}

CSpoolerManager::~CSpoolerManager() {
    StopAll();
    UnloadAll();
}

bool CSpoolerManager::LoadSpoolers() {
    return LoadList(RegistryLayout::kSpoolersKeyPath, PathJoin(m_strLoadLogDir, "Spooler.log"),
                    [this](CRegistryKey& list, int number, PluginLoadLog& log) {
                        return LoadSpooler(list, number, log);
                    });
}

bool CSpoolerManager::LoadSpooler(CRegistryKey& list, int number, PluginLoadLog& log) {
    using namespace RegistryLayout;
    SpoolerInfo record;
    std::string library_path;
    unsigned active = 0;
    unsigned thread_count = 0;
    unsigned code = kRegistrySuccess;
    std::string failure;  // which key or value, for the operator
    if (!list.OpenSubKey(NumberedEntryName(number))) {
        code = list.GetLastError() != kRegistrySuccess ? list.GetLastError() : kRegistryNotFound;
        failure = MissingEntryText(code, list.KeyPath(), number);
    }
    if (code == kRegistrySuccess) {
        code = ReadPluginEntry(list, active, library_path, record.Name, &failure);
    }
    if (code == kRegistrySuccess) {
        code = ReadBoundedString(list, PluginEntry::kSpoolDir, PluginEntry::kSpoolDirMaxChars,
                                 record.SpoolDir, &failure);
    }
    if (code != kRegistrySuccess) {
        list.CloseSubKey();
        CheckRegistryResult(code, failure);
        return false;
    }
    record.Active = static_cast<std::uint16_t>(active & 0xffffu);

    // A file in place of the folder would pass a status check and stop the spooler at its start.
    if (!IsFolder(record.SpoolDir)) {
        list.CloseSubKey();
        HostMessageBox(Format("Invalid Spooler Directory : %s", record.SpoolDir.c_str()));
        return true;
    }
    code = ReadDword(list, PluginEntry::kThreadCount, thread_count, &failure);
    list.CloseSubKey();
    if (code != kRegistrySuccess) {
        CheckRegistryResult(code, failure);
        return false;
    }
    record.ThreadCount = static_cast<std::int32_t>(thread_count);

    PluginLibrary library;
    if (!library.Load(library_path)) {
        HostDebugLog().Write("\n Spooler " + record.Name + " not loaded: " + library.Error());
        return true;
    }
    record.pEntry = reinterpret_cast<InitSpoolerProc>(library.Resolve(kInitSpoolerExport));
    if (record.pEntry == nullptr) {
        HostDebugLog().Write("\n Spooler " + record.Name + ": " + library_path + " exports no InitSpooler");
        return true;  // the library is released here
    }
    log.WriteEntry(record.Name, reinterpret_cast<const void*>(record.pEntry));
    Keep(std::move(library), std::move(record));
    return true;
}

bool CSpoolerManager::MakeObject(SpoolerInfo& record) {
    CMessageSpooler* object = record.pEntry();
    if (object == nullptr) {
        HostDebugLog().Write("\n Spooler " + record.Name + ": InitSpooler made no object");
        return false;
    }
    object->SetSpoolDir(record.SpoolDir);
    object->SetThreadCount(record.ThreadCount);
    record.pObject.reset(object);
    return true;
}

bool CSpoolerManager::StartThread(SpoolerInfo& record) {
    // Take the handle first: once running, the thread may end and delete the object at any moment.
    ThreadHandle thread = record.pObject->Handle();
    if (!record.pObject->CreateThread()) {
        // The object never ran, so it is still ours to delete.
        HostDebugLog().Write("\n Spooler " + record.Name + ": its thread could not be created");
        record.pObject.reset();
        record.Active = 0;
        PostEventNotice(kActionSpoolProcessorStopped, record.Name + " (its thread could not be started)",
                        LOG_ERROR);
        return false;
    }
    record.pRunning = record.pObject.release();  // its thread's now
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
    if (!thread.WhileObjectLives([&] { record.pRunning->StopRunning(); })) {
        HostDebugLog().Write("\n " + record.Name + " had already ended by itself");
    }
    thread.PostThreadMessage(WM_QUIT);
    WaitUntilEnded(thread, record.Name);
    record.Thread = ThreadHandle();
    record.pRunning = nullptr;  // deleted itself with its thread
    PostEventNotice(kActionSpoolProcessorStopped, record.Name, LogTypeOf(record.Name));
}

void CSpoolerManager::StopAll() {
    for (auto& record : m_Records) {
        if (record.Active != 0 && record.HasObject() && record.Thread.IsValid() &&
            record.Thread.IsRunning()) {
            StopRecord(record);
        }
    }
}

void CSpoolerManager::UnloadAll() {
    ClearRecordsAndLibraries();  // an object made but never started is still owned and deleted here
}

bool CSpoolerManager::Start(const std::string& name) {
    SpoolerInfo* record = FindByName(name, false);
    if (record == nullptr || record->Active != 0) {
        return false;
    }
    if (record->pObject == nullptr && !MakeObject(*record)) {
        return false;
    }
    return StartThread(*record);
}

void CSpoolerManager::Stop(const std::string& name) {
    SpoolerInfo* record = FindByName(name, true);
    if (record == nullptr || !record->HasObject()) {
        return;
    }
    if (record->Thread.IsValid() && record->Thread.IsRunning()) {
        StopRecord(*record);
    } else {
        // The thread ended by itself and its object went with it: forget both, so that a start by
        // name makes a new object and really runs it again.
        HostDebugLog().Write("\n Spooler " + record->Name + " had already stopped");
        record->Thread = ThreadHandle();
        record->pRunning = nullptr;
        PostEventNotice(kActionSpoolProcessorStopped, record->Name, LogTypeOf(record->Name));
    }
    record->Active = 0;
}

bool CSpoolerManager::IsActive(const std::string& name) const {
    const SpoolerInfo* record = FindByName(name, false);
    return record != nullptr && record->Active != 0;
}

bool CSpoolerManager::IsRunning(const std::string& name) const {
    const SpoolerInfo* record = FindByName(name, true);
    return record != nullptr && record->HasObject() && record->Thread.IsValid() && record->Thread.IsRunning();
}

/*
 * Loads the server plug-ins listed in the registry into records, each holding the object made by
 * its library's InitServer export, then starts, stops and queries them by name. LoadServers hands
 * LoadServer to the base class's LoadList, which supplies the list key, the entry number and the
 * load log. LoadServer reads the entry, loads the library and passes the library and the record to
 * Keep together. Each record's Active and Thread track whether the server was started: StartAll
 * and Start set them, while StopRecord and Stop clear them. The destructor stops first, then
 * unloads.
 */
#include "host/core/server_manager.h"

#include "common/debug_log.h"
#include "common/numbered_list.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "host/core/host_log.h"
#include "host/core/plugin_load_log.h"
#include "host/core/registry_result.h"
#include "platform/format.h"
#include "platform/text_case.h"

CServerManager::CServerManager(std::string load_log_dir, DbConnection* database)
    : PluginManagerOf(std::move(load_log_dir), database) {}

// StopAll has to call into the server objects, so it runs before UnloadAll deletes them.
CServerManager::~CServerManager() {
    StopAll();
    UnloadAll();
}

bool CServerManager::LoadServers() {
    return LoadList(
        RegistryLayout::kServersKeyPath, PathJoin(m_strLoadLogDir, "Server.log"),
        [this](CRegistryKey& list, int number, PluginLoadLog& log) { return LoadServer(list, number, log); });
}

// Returns false only for registry failures. A library that cannot be loaded, or that gives no
// server object, is logged and skipped with true.
bool CServerManager::LoadServer(CRegistryKey& list, int number, PluginLoadLog& log) {
    using namespace RegistryLayout;
    // A gap in the numbering is where MessageServer is taken.
    if (!list.OpenSubKey(NumberedEntryName(number))) {
        // Access denied on the numbered key is reported as it is, not hidden by the MessageServer
        // fallback.
        if (list.GetLastError() == kRegistryAccessDenied) {
            CheckRegistryResult(kRegistryAccessDenied,
                                RegistryFailureText(kRegistryAccessDenied,
                                                    list.KeyPath() + "\\" + NumberedEntryName(number)));
            return false;
        }
        // When the fallback fails too, the detail names MessageServer and the numbered entry it
        // stood in for.
        if (!list.OpenSubKey(Servers::kMessageServer)) {
            CheckRegistryResult(
                list.GetLastError(),
                RegistryFailureText(list.GetLastError(), list.KeyPath() + "\\" + Servers::kMessageServer) +
                    " (taken in place of " + NumberedEntryName(number) + ")");
            return false;
        }
    }
    ServerInfo record;
    unsigned active = 0;
    unsigned thread_count = 0;
    std::string library_path;
    std::string failure;  // which key or value, for the operator
    // ThreadCount is read only after the entry reads succeed, so `code` and `failure` describe the
    // first failure.
    unsigned code = ReadPluginEntry(list, active, library_path, record.Name, &failure);
    if (code == kRegistrySuccess) {
        code = ReadDword(list, PluginEntry::kThreadCount, thread_count, &failure);
    }
    // Closed before either return, so the sub-key is released on failure as well.
    list.CloseSubKey();
    if (code != kRegistrySuccess) {
        CheckRegistryResult(code, failure);
        return false;
    }
    // Only the low 16 bits of the DWORD are kept: 0x10000 becomes 0, which counts as inactive.
    record.Active = static_cast<std::uint16_t>(active & 0xffffu);
    record.ThreadCount = static_cast<std::int32_t>(thread_count);

    PluginLibrary library;
    if (!library.Load(library_path)) {
        HostDebugLog().Write("\n Server " + record.Name + " not loaded: " + library.Error());
        return true;
    }
    auto entry = reinterpret_cast<InitServerProc>(library.Resolve(kInitServerExport));
    // The export's address is logged even when it is null.
    log.WriteEntry(record.Name, reinterpret_cast<const void*>(entry));
    CMessageServer* object = nullptr;
    if (entry != nullptr) {
        object = entry();
    }
    if (object == nullptr) {
        HostDebugLog().Write("\n Server " + record.Name + ": " + library_path +
                             (entry == nullptr ? " exports no InitServer" : " made no server object"));
        // `library` is local, so its destructor runs on this path.
        return true;  // the library is released here
    }
    // The record takes the object before Keep moves the record and the library into the manager
    // together.
    record.pObject.reset(object);
    Keep(std::move(library), std::move(record));
    return true;
}

bool CServerManager::StartAll() {
    for (auto& record : m_Records) {
        if (!record.pObject) {
            continue;
        }
        record.pObject->SetThreadCount(record.ThreadCount);
        // A record whose start fails is marked inactive, so StopAll skips it; StartAll still
        // returns true.
        if (record.Active != 0) {
            record.Thread = record.pObject->Start();
            if (!record.Thread.IsValid()) {
                record.Active = 0;
                HostDebugLog().Write("\n Server " + record.Name + " could not be started");
            }
        }
    }
    return true;
}

void CServerManager::StopRecord(ServerInfo& record) {
    // Asks the object for its current thread rather than trusting record.Thread. The record ends
    // inactive with an empty handle whether or not a wait was needed.
    ThreadHandle thread = record.pObject->GetThreadHandle();
    if (thread.IsValid() && thread.IsRunning()) {
        record.pObject->Stop();
        WaitUntilEnded(thread, record.Name);
    }
    record.Thread = ThreadHandle();
    record.Active = 0;
}

void CServerManager::StopAll() {
    for (auto& record : m_Records) {
        if (record.Active != 0 && record.pObject) {
            StopRecord(record);
        }
    }
}

void CServerManager::UnloadAll() {
    ClearRecordsAndLibraries();  // deletes every server object while its library is still loaded
}

bool CServerManager::Start(const std::string& name) {
    for (auto& record : m_Records) {
        // Only an inactive record with an object matches, and the first match ends the search. A
        // record of that name that is already started is passed over, and the result is then
        // false.
        if (record.Active == 0 && record.pObject && EqualNoCase(record.Name, name)) {
            record.pObject->SetThreadCount(record.ThreadCount);
            record.Thread = record.pObject->Start();
            if (!record.Thread.IsValid()) {
                HostDebugLog().Write("\n Server " + record.Name + " could not be started");
                return false;
            }
            record.Active = 1;
            return true;
        }
    }
    return false;
}

void CServerManager::Stop(const std::string& name) {
    for (auto& record : m_Records) {
        // Acts on the first active record of that name. Later records with the same name are left
        // alone.
        if (record.Active != 0 && EqualNoCase(record.Name, name)) {
            if (!record.pObject) {
                return;
            }
            ThreadHandle thread = record.pObject->GetThreadHandle();
            if (!thread.IsValid() || !thread.IsRunning()) {
                // Its thread ended by itself: count it as stopped, so a start by name runs it again.
                record.Thread = ThreadHandle();
                record.Active = 0;
                return;
            }
            StopRecord(record);
            return;
        }
    }
}

bool CServerManager::IsActive(const std::string& name) const {
    for (const auto& record : m_Records) {
        if (record.Active != 0 && EqualNoCase(record.Name, name)) {
            return true;
        }
    }
    return false;
}

bool CServerManager::IsRunning(const std::string& name) const {
    // Checks the record's stored Thread, whereas Stop asks the object for its handle.
    const ServerInfo* record = FindByName(name, true);
    return record != nullptr && record->pObject && record->Thread.IsValid() && record->Thread.IsRunning();
}

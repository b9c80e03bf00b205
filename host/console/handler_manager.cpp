// handler_manager.cpp: the registry lists of service request handlers.
#include "host/console/handler_manager.h"

#include "common/db/db_statement.h"
#include "common/debug_log.h"
#include "common/numbered_list.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "host/console/console_registry_list.h"
#include "host/console/console_transaction.h"
#include "host/console/subscriber_manager.h"
#include "host/core/host_log.h"

namespace {

namespace H = RegistryLayout::Handlers;
namespace DbH = RegistryLayout::DbHandler;

// Type 1 (kRequestHandlers) maps to the Handlers key. Every other value, including
// kScriptHandlers, maps to DbHandler. FileValue below splits the same way: the library value for
// type 1, the script value otherwise.
std::string ListPath(int type) {
    return ConsoleKeyPath(type == kRequestHandlers ? H::kKey : DbH::kKey);
}
const char* FileValue(int type) {
    return type == kRequestHandlers ? H::kHandlerDll : DbH::kCSFFile;
}

ManagerLayout HandlerLayout(int type) {
    ManagerLayout layout;
    layout.Title = "Manage Service Request Handlers";
    // Only request handlers get a third "Status" column. Refresh shows row.Third only when there
    // are more than two columns.
    layout.Columns = {{"Keyword", 90}, {type == kRequestHandlers ? "Handler DLL" : "Handler Script", 360}};
    if (type == kRequestHandlers) {
        layout.Columns.push_back({"Status", 70});
    }
    layout.SearchLabel = "Enter Service Keyword to Select";
    layout.DeleteQuestion = "Are you sure you want to delete that service?";
    layout.HasApply = true;
    layout.AddTip = "Add New Service";
    layout.ModifyTip = "Update Service";
    layout.DeleteTip = "Remove Service";
    layout.CloseTip = "Close";
    layout.ApplyTip = "Apply Changes Now";
    return layout;
}

// Whether either list still has an entry with the keyword.
bool KeywordStillRegistered(const std::string& keyword) {
    // Checks both lists. A list that reports kRegistryNotFound counts as empty and is skipped. Any
    // other read error ends the check with true, so the caller leaves the database rows in place.
    for (int type : {kRequestHandlers, kScriptHandlers}) {
        DWORD count = 0;
        DWORD error = 0;
        if (!CountEntries(ListPath(type), count, error)) {
            if (error != kRegistryNotFound) {
                return true;  // cannot tell: keep the rows
            }
            continue;
        }
        // FindEntry returns the entry's number, starting at 1. A result above 0 means the keyword
        // is present.
        if (FindEntry(ListPath(type), count, H::kRequest, keyword) > 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

CServiceHandlerManagerModel::CServiceHandlerManagerModel(DbConnection* database, IConsolePrompt& prompt,
                                                         int handler_type)
    : CManagerDialogModel(HandlerLayout(handler_type), prompt),
      m_pDatabase(database),
      m_nType(handler_type) {}

void CServiceHandlerManagerModel::PopulateList() {
    DWORD count = 0;
    DWORD error = 0;
    if (!CountEntries(ListPath(m_nType), count, error)) {
        // The title is empty, so a prompt that shows "title: text" prints ": Error in Reading
        // Registry Key".
        Prompt().Tell("", error == kRegistryAccessDenied ? "Access Denied in Reading Registry Key"
                                                         : "Error in Reading Registry Key");
        return;
    }
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey(ListPath(m_nType))) {
        return;
    }
    // Entries are walked by number from 1 to count. A missing subkey is skipped, but an entry with
    // an empty file value ends the walk. With count 3, a missing #2 lists #1 and #3, while an
    // empty file in #2 lists only #1.
    for (int n = 1; n <= static_cast<int>(count); ++n) {
        if (!key.OpenSubKey(NumberedEntryName(n))) {
            continue;
        }
        const std::string file = key.QueryStringValue(FileValue(m_nType));
        if (file.empty()) {
            break;
        }
        // Only trailing blanks are trimmed from the keyword.
        const std::string keyword = TrimTrailingBlanks(key.QueryStringValue(H::kRequest));
        const std::string status =
            m_nType == kRequestHandlers
                ? CServiceHandlerEntryModel::StatusText(key.QueryDWORDValue(H::kActive) != 0)
                : std::string();
        List().AddItem(keyword, file, status);
        key.CloseSubKey();
    }
}

void CServiceHandlerManagerModel::Apply(const std::function<void(const std::string&)>& restart_spooler) {
    // An empty function object does nothing, so Apply never restarts anything by itself.
    if (restart_spooler) {
        restart_spooler(kServiceRequestProcessor);
    }
}

// Returns false only when the count cannot be read, which leaves the list unrefreshed. Only the
// first entry matching the keyword is removed. The test shows the last entry taking the freed
// number. Returns true even when no entry matched.
bool CServiceHandlerManagerModel::DeleteRecord(int row) {
    const std::string keyword = List().Row(row).Key;
    DWORD count = 0;
    DWORD error = 0;
    if (!CountEntries(ListPath(m_nType), count, error)) {
        return false;
    }
    const int entry = FindEntry(ListPath(m_nType), count, H::kRequest, keyword);
    if (entry > 0) {
        NumberedList(ListPath(m_nType)).Remove(entry);
    }
    // The service and its grants go with the keyword's last handler, not with one of several.
    if (m_pDatabase != nullptr && !KeywordStillRegistered(keyword)) {
        // The two deletes run in one RunInTransaction call. The && chain stops at the first
        // failing step, and the lambda then reports false.
        RunInTransaction(*m_pDatabase, [&] {
            DbStatement statement(*m_pDatabase);
            return statement.IsAllocated() &&
                   statement.Execute("DELETE FROM ServiceList WHERE Service = ?", {DbValue(keyword)}) &&
                   statement.Execute("DELETE FROM SubscriberServices WHERE Service = ?", {DbValue(keyword)});
        });
    }
    return true;
}

CServiceHandlerEntryModel::CServiceHandlerEntryModel(DbConnection* database, IConsolePrompt& prompt,
                                                     int handler_type, int mode, std::string keyword)
    : m_strKeyword(std::move(keyword)),
      m_pDatabase(database),
      m_Prompt(prompt),
      m_nType(handler_type),
      m_nMode(mode) {}

// Works only in modify mode. It reads the first entry whose keyword matches. If any lookup fails,
// m_strFile and m_bEnabled keep their current values. The enabled state is read only for request
// handlers.
void CServiceHandlerEntryModel::Load() {
    HostDebugLog().Write("\n Initializing the Service Entry Dialog");
    if (m_nMode != kModify) {
        return;
    }
    DWORD count = 0;
    DWORD error = 0;
    if (!CountEntries(ListPath(m_nType), count, error)) {
        return;
    }
    const int entry = FindEntry(ListPath(m_nType), count, H::kRequest, m_strKeyword);
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (entry > 0 && key.OpenKey(ListPath(m_nType)) && key.OpenSubKey(NumberedEntryName(entry))) {
        m_strFile = key.QueryStringValue(FileValue(m_nType));
        if (m_nType == kRequestHandlers) {
            m_bEnabled = key.QueryDWORDValue(H::kActive) != 0;
        }
    }
}

bool CServiceHandlerEntryModel::Done() {
    HostDebugLog().Write("\n Validating Data");
    // Keyword and file are trimmed at both ends before the blank checks. " NEWS " is therefore
    // stored as "NEWS".
    m_strKeyword = TrimBlanks(m_strKeyword);
    if (m_strKeyword.empty()) {
        m_Prompt.Tell(kVantrellMessageTitle, "Please Enter Keyword");
        return false;
    }
    m_strFile = TrimBlanks(m_strFile);
    if (m_strFile.empty()) {
        m_Prompt.Tell(kVantrellMessageTitle, "Please Select File");
        return false;
    }
    DWORD count = 0;
    DWORD error = 0;
    // A list that does not exist yet is an empty one for adding.
    if (!CountEntries(ListPath(m_nType), count, error) && !(m_nMode == kAdd && error == kRegistryNotFound)) {
        return false;
    }
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (m_nMode == kModify) {
        HostDebugLog().Write("\n Modifying Data");
        // Modify looks the entry up by keyword and never renames it. Only the first match is
        // updated. Done returns true even when no entry is found or the key will not open.
        const int entry = FindEntry(ListPath(m_nType), count, H::kRequest, m_strKeyword);
        if (entry > 0 && key.OpenKey(ListPath(m_nType)) && key.OpenSubKey(NumberedEntryName(entry))) {
            key.SetStringValue(FileValue(m_nType), m_strFile);
            if (m_nType == kRequestHandlers) {
                key.SetDWORDValue(H::kActive, m_bEnabled ? 1 : 0);
            }
        }
        return true;
    }
    HostDebugLog().Write("\n Adding New Value");
    const int number = FreeEntryNumber(ListPath(m_nType));
    // FreeEntryNumber returns 0 when no number is left.
    if (number == 0) {
        m_Prompt.Tell(kVantrellMessageTitle, "No more handlers can be registered.");
        return false;
    }
    // CreateEntry takes the relative key name rather than ListPath's full path. It leaves `key`
    // open on the new numbered entry for the writes below.
    if (!CreateEntry(m_nType == kRequestHandlers ? H::kKey : DbH::kKey, number, key)) {
        return false;
    }
    // Both list types store the keyword under H::kRequest. That is why FindEntry with H::kRequest
    // works for the DbHandler list too.
    key.SetStringValue(H::kRequest, m_strKeyword);
    key.SetStringValue(FileValue(m_nType), m_strFile);
    if (m_nType == kRequestHandlers) {
        key.SetDWORDValue(H::kActive, m_bEnabled ? 1 : 0);
    }
    // The registry entry is already written here. An add therefore returns true whatever this
    // insert does, and a keyword added twice inserts twice.
    if (m_pDatabase != nullptr) {
        DbStatement statement(*m_pDatabase);
        const char* sql = "INSERT INTO ServiceList (Service) VALUES (?)";
        HostDebugLog().Write(std::string("\n Executing Query = ") + sql);
        if (statement.IsAllocated()) {
            statement.Execute(sql, {DbValue(m_strKeyword)});
        }
    }
    return true;
}

// pop_server_manager.cpp: POP server mappings.
#include "host/console/pop_server_manager.h"

#include <cctype>

#include "common/db/db_statement.h"
#include "host/console/subscriber_manager.h"

namespace {

// Column layout and texts for the shared manager dialog. Rows are keyed on the short name, with
// the server address as the second column.
ManagerLayout PopLayout() {
    ManagerLayout layout;
    layout.Title = "Manage POP Server Mappings";
    layout.Columns = {{"Short Name", 100}, {"Server Address", 250}};
    layout.SearchLabel = "Enter ShortName to Select";
    layout.DeleteQuestion = "Are you sure you want to delete that mapping?";
    layout.TrimKey = true;
    layout.AddTip = "Create New Mapping";
    layout.ModifyTip = "Edit Selected Mapping";
    layout.DeleteTip = "Delete Mapping";
    layout.CloseTip = "Close";
    return layout;
}

// Lower-cases byte by byte. The cast to unsigned char keeps bytes above 127 from reaching tolower
// as negative values, which the C library does not accept.
std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

CPopServerMappingManagerModel::CPopServerMappingManagerModel(DbConnection* database, IConsolePrompt& prompt)
    : CManagerDialogModel(PopLayout(), prompt), m_pDatabase(database) {}

// Reports once and adds no rows when there is no connection, the statement was not allocated, or
// the query failed. Short-circuiting skips Query when allocation failed. Otherwise each fetched
// row becomes a list item, with the short name as key and the address beside it.
void CPopServerMappingManagerModel::PopulateList() {
    std::vector<DbRow> rows;
    bool ok = false;
    if (m_pDatabase != nullptr) {
        DbStatement statement(*m_pDatabase);
        ok = statement.IsAllocated() && statement.Query("SELECT ShortName, ServerAddr FROM MapPOPServer", {},
                                                        {{DbType::kText, 0}, {DbType::kText, 0}}, rows);
    }
    if (!ok) {
        Prompt().Tell("Server Mapping", "Error in accessing server list from database. Please try again.");
        return;
    }
    for (const DbRow& row : rows) {
        List().AddItem(row[0].Text(), row[1].Text());
    }
}

// Deletes by the key held in the list row. On failure it reports and returns false; the manager
// test shows the list row is then kept.
bool CPopServerMappingManagerModel::DeleteRecord(int row) {
    bool ok = false;
    if (m_pDatabase != nullptr) {
        DbStatement statement(*m_pDatabase);
        ok = statement.IsAllocated() && statement.Execute("DELETE FROM MapPOPServer WHERE ShortName = ?",
                                                          {DbValue(List().Row(row).Key)});
    }
    if (!ok) {
        Prompt().Tell("Server Mapping Deletion", "Error in deleting mapping. Please try again.");
    }
    return ok;
}

CPopServerMappingModel::CPopServerMappingModel(DbConnection* database, IConsolePrompt& prompt, int mode,
                                               std::string short_name)
    : m_strShortName(std::move(short_name)), m_pDatabase(database), m_Prompt(prompt), m_nMode(mode) {}

// Create mode has nothing to read and succeeds. In modify mode the query fetches at most one row,
// and no matching row is not an error: the address simply keeps its current value.
bool CPopServerMappingModel::Load() {
    if (m_nMode != kModify) {
        return true;
    }
    std::vector<DbRow> rows;
    bool ok = false;
    if (m_pDatabase != nullptr) {
        DbStatement statement(*m_pDatabase);
        ok = statement.IsAllocated() &&
             statement.Query("SELECT ServerAddr FROM MapPOPServer WHERE ShortName = ?",
                             {DbValue(m_strShortName)}, {{DbType::kText, 0}}, rows, 1);
    }
    if (!ok) {
        m_Prompt.Tell("Server Mapping Modification", "Error in accessing database. Please try again.");
        return false;
    }
    if (!rows.empty()) {
        // Stored addresses may carry trailing blanks; trimming makes the field show the bare
        // address.
        m_strAddress = TrimBlanks(rows[0][0].Text());
    }
    return true;
}

// Both fields are trimmed before storing, so the values the add and modify handlers later copy
// into the list match the stored row. For example, "  Office " is stored as office on create.
bool CPopServerMappingModel::Done() {
    m_strShortName = TrimBlanks(m_strShortName);
    m_strAddress = TrimBlanks(m_strAddress);
    const bool modify = m_nMode == kModify;
    const char* title = modify ? "Server Mapping Modification" : "Server Mapping Creation";
    bool ok = false;
    if (m_pDatabase != nullptr) {
        DbStatement statement(*m_pDatabase);
        // Modify updates only the address. The short name is the WHERE key, so an existing
        // mapping's short name is never changed here.
        if (modify) {
            ok = statement.IsAllocated() &&
                 statement.Execute("UPDATE MapPOPServer SET ServerAddr = ? WHERE ShortName = ?",
                                   {DbValue(m_strAddress), DbValue(m_strShortName)});
        } else {
            // New short names are stored in lower case, and the duplicate check compares
            // LOWER(ShortName) with this lowered name. So "Office" is refused when "office" or
            // "OFFICE" already exists.
            m_strShortName = Lower(m_strShortName);
            // The short name is the mapping's key: a second row would make MODIFY and DELETE act on
            // both. The table's unique key refuses it too; this says so in words.
            std::vector<DbRow> rows;
            // The duplicate message appears only when the count query succeeds with a non-zero
            // count. If that query fails, the code goes on to the insert, and an insert failure
            // gives the generic creation error.
            if (statement.IsAllocated() &&
                statement.Query("SELECT COUNT(*) FROM MapPOPServer WHERE LOWER(ShortName) = ?",
                                {DbValue(m_strShortName)}, {{DbType::kInteger, 0}}, rows, 1) &&
                !rows.empty() && rows[0][0].Int() != 0) {
                m_Prompt.Tell(title,
                              "The short name \"" + m_strShortName +
                                  "\" is already mapped. Please choose another short name or modify that "
                                  "mapping.");
                // Returns without the generic error, so the user sees only the duplicate message,
                // and the dialog stays open.
                return false;
            }
            ok = statement.IsAllocated() &&
                 statement.Execute("INSERT INTO MapPOPServer (ShortName, ServerAddr) VALUES (?, ?)",
                                   {DbValue(m_strShortName), DbValue(m_strAddress)});
        }
    }
    // A null connection also ends here, because ok is still false.
    if (!ok) {
        m_Prompt.Tell(title, modify ? "Error in modifying the mapping. Please try again."
                                    : "Error in creating the mapping. Please try again.");
        return false;
    }
    m_Prompt.Tell(title, modify ? "Mapping Modified" : "Mapping Created");
    return true;
}

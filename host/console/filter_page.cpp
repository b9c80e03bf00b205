// filter_page.cpp: request filter settings and blocking lists.
#include "host/console/filter_page.h"

#include "common/db/db_statement.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "host/console/config_sheet_support.h"
#include "host/console/console_transaction.h"
#include "host/core/login_state.h"

namespace {

namespace F = RegistryLayout::Filter;

ManagerLayout BlockingLayout() {
    ManagerLayout layout;
    layout.Title = "Manage Blocking List";
    layout.Columns = {{"Blocked Content", 250}};
    layout.Sorted = true;
    layout.AddTip = "Create New User";
    layout.ModifyTip = "Edit Selected User";
    layout.DeleteTip = "Delete User";
    layout.CloseTip = "Close";
    layout.FocusSearchAfterAdd = false;
    return layout;
}

// Title of the list's read-error messages.
constexpr const char* kBlockingContent = "Blocking Content";

}  // namespace

// The order must match the indexes of m_Numbers: a count then its period for each of five sources.
// These initial values stay shown only when System\Filter does not open.
const std::array<FilterValue, 10> CFilterPageModel::kNumbers = {{
    {F::kMailContentRepeatationCount, F::kMailContentCountPageDefault},
    {F::kMailContentRepeatationPeriod, F::kPeriodPageDefault},
    {F::kMailSenderRepeatationCount, F::kMailSenderCountPageDefault},
    {F::kMailSenderRepeatationPeriod, F::kPeriodPageDefault},
    {F::kMobileNumberRepeatationCount, F::kMobileNumberCountPageDefault},
    {F::kMobileNumberRepeatationPeriod, F::kPeriodPageDefault},
    {F::kWebContentRepeatationCount, F::kWebContentCountPageDefault},
    {F::kWebContentRepeatationPeriod, F::kPeriodPageDefault},
    {F::kWebSenderRepeatationCount, F::kWebSenderCountPageDefault},
    {F::kWebSenderRepeatationPeriod, F::kPeriodPageDefault},
}};

// The indexes here are the ones Apply writes in the order 2, 0, 3, 4, 1. The switches' initial
// values are never used, because m_Switches starts false.
const std::array<FilterValue, 5> CFilterPageModel::kSwitches = {{
    {F::kEnableContentFiltering, 0},
    {F::kEnableDestinationMobileFiltering, 0},
    {F::kEnableBlocking, 0},
    {F::kEnableMailSenderFiltering, 0},
    {F::kEnableWebSenderFiltering, 0},
}};

CFilterPageModel::CFilterPageModel() {
    // Only the numbers get initial values. The switches keep the false of value-initialisation.
    for (std::size_t i = 0; i < kNumbers.size(); ++i) {
        m_Numbers[i] = kNumbers[i].Initial;
    }
}

void CFilterPageModel::Load() {
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    // When the key opens, every value is read whether it exists or not. A value missing from an
    // open key reads as 0.
    if (key.OpenKey(RegistryLayout::kRoot) && key.OpenSubKey(F::kKey)) {
        for (std::size_t i = 0; i < kSwitches.size(); ++i) {
            m_Switches[i] = key.QueryDWORDValue(kSwitches[i].Name) != 0;
        }
        for (std::size_t i = 0; i < kNumbers.size(); ++i) {
            m_Numbers[i] = key.QueryDWORDValue(kNumbers[i].Name);
        }
    }
    // Whether the page may be edited is decided at each Load from the current login, even when the
    // key did not open.
    m_bEditable = GetLoginState() == kLoginAdministrator;
}

bool CFilterPageModel::Apply(IConsolePrompt& prompt,
                             const std::function<void(const std::string&)>& restart_server,
                             const std::function<void(const std::string&)>& restart_spooler) {
    // Cleared first, so a later successful Apply also clears the mark left by an earlier failed
    // one.
    m_bFailed = false;
    if (!m_bEditable) {
        return false;
    }
    CPageRegistry registry(nullptr);
    // A missing System\Filter key ends Apply here: nothing is written, no message is shown and no
    // service restarts.
    if (!registry.Open(F::kKey)) {
        return false;
    }
    bool written = false;
    // Once a write has failed, store neither reads nor writes, so every value after the first
    // failure is left alone. A value equal to the stored one is skipped. Because `written` is
    // combined with OR, one successful write keeps it true.
    const auto store = [&](const char* name, DWORD value) {
        if (registry.FirstFailure().empty() && registry.ReadDWORD(name) != value) {
            written = registry.WriteDWORD(name, value) || written;
        }
    };
    // Switches in the order blocking, content, mail, web, mobile; then the numbers.
    for (std::size_t i : {2u, 0u, 3u, 4u, 1u}) {
        store(kSwitches[i].Name, m_Switches[i] ? 1 : 0);
    }
    for (std::size_t i = 0; i < kNumbers.size(); ++i) {
        store(kNumbers[i].Name, m_Numbers[i]);
    }
    // Only the first failure is told, once, however many values were skipped after it.
    if (!registry.FirstFailure().empty()) {
        m_bFailed = true;
        prompt.Tell(kConsoleMessageTitle, WriteFailureMessage(registry.FirstFailure()));
    }
    // Restarts depend only on something having been written. A partial write that then failed
    // still restarts all four services. An empty function object is skipped.
    if (written) {
        if (restart_server) {
            restart_server("Vantrell SMTP Server");
            restart_server("Vantrell Mobile Web Server");
        }
        if (restart_spooler) {
            restart_spooler("Vantrell Mail Request Processor");
            restart_spooler("Vantrell SMS Request Processor");
        }
    }
    return written;
}

CBlockingListModel::CBlockingListModel(DbConnection* database, IConsolePrompt& prompt, int category)
    : CManagerDialogModel(BlockingLayout(), prompt), m_pDatabase(database), m_nCategory(category) {}

// Used when there is no connection at all. Otherwise the statement's own error text replaces it.
void CBlockingListModel::PopulateList() {
    std::vector<DbRow> rows;
    std::string error = "the database is not connected";
    bool ok = false;
    if (m_pDatabase != nullptr) {
        DbStatement statement(*m_pDatabase);
        ok = statement.IsAllocated() && statement.Query("SELECT Content FROM Blocked WHERE Category = ?",
                                                        {DbValue(m_nCategory)}, {{DbType::kText, 255}}, rows);
        if (!ok) {
            error = statement.ErrorText();
        }
    }
    // Two messages follow each other: the specific error first, then the generic request to try
    // again.
    if (!ok) {
        Prompt().Tell(kBlockingContent, error);
        Prompt().Tell(kBlockingContent, "Error in accesing list from database. Please try again.");
        return;
    }
    for (const DbRow& row : rows) {
        // The content itself is each row's key, which DeleteRecord later uses to find the row.
        List().AddItem(row[0].Text());
    }
}

bool CBlockingListModel::DeleteRecord(int row) {
    bool ok = false;
    if (m_pDatabase != nullptr) {
        DbStatement statement(*m_pDatabase);
        // The delete matches by content and category, so every row with that content in this
        // category goes.
        ok = statement.IsAllocated() &&
             statement.Execute("DELETE FROM Blocked WHERE Content = ? AND Category = ?",
                               {DbValue(List().Row(row).Key), DbValue(m_nCategory)});
    }
    if (!ok) {
        Prompt().Tell("Blocking Content Deletion", "Error in deleting content from list. Please try again.");
    }
    return ok;
}

// m_strContent is declared before m_strOldContent, so it copies `content` before the old content
// takes the moved original. Reordering the members would leave m_strContent empty.
CBlockingEntryModel::CBlockingEntryModel(DbConnection* database, IConsolePrompt& prompt, int mode,
                                         int category, std::string content)
    : m_strContent(content),
      m_pDatabase(database),
      m_Prompt(prompt),
      m_nMode(mode),
      m_nCategory(category),
      m_strOldContent(std::move(content)) {}

bool CBlockingEntryModel::Done() {
    const bool modify = m_nMode == kModify;
    const char* title = modify ? "Blocking Content Modification" : "Blocking Content Addition";
    const std::vector<DbValue> row{DbValue(m_strContent), DbValue(m_nCategory)};
    const char* insert = "INSERT INTO Blocked (Content, Category) VALUES (?, ?)";
    bool ok = false;
    // The limit counts bytes of the stored single-byte text. A 256-byte content fails with the
    // same message as a database error, without touching the table.
    if (m_pDatabase != nullptr && m_strContent.size() <= kMaxContentChars) {
        if (modify) {
            // The old row goes only when the new one is stored.
            ok = RunInTransaction(*m_pDatabase, [&] {
                DbStatement statement(*m_pDatabase);
                return statement.IsAllocated() &&
                       statement.Execute("DELETE FROM Blocked WHERE Content = ? AND Category = ?",
                                         {DbValue(m_strOldContent), DbValue(m_nCategory)}) &&
                       statement.Execute(insert, row);
            });
        } else {
            DbStatement statement(*m_pDatabase);
            ok = statement.IsAllocated() && statement.Execute(insert, row);
        }
    }
    if (!ok) {
        m_Prompt.Tell(title, modify ? "Error in modifying content. Please try again."
                                    : "Error in adding content to list. Please try again.");
        return false;
    }
    m_Prompt.Tell(title, modify ? "Blocking Content Modified" : "Blocking Content Added");
    if (modify) {
        // After a stored change, a second Done replaces the row just written, not the one the
        // dialog opened with.
        m_strOldContent = m_strContent;
    }
    return true;
}

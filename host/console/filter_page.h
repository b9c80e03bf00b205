// filter_page.h: the "Filter Manager" page (System\Filter: five switches and five pairs of repeat
// limits) and the blocking lists of table Blocked that its two buttons open, with the entry dialog.
#pragma once
#include <array>
#include <functional>
#include <string>

#include "host/console/manager_dialog_model.h"
#include "platform/registry_hive.h"

class DbConnection;

// One value of the page: its registry name and the value shown before the key could be read.
struct FilterValue {
    const char* Name;
    DWORD Initial;
};

// The page's model; the user-interface thread only.
class CFilterPageModel {
public:
    // The ten numbers in the order the page exchanges them: mail content count, period, mail sender
    // count, period, mobile count, period, web content count, period, web sender count, period.
    static const std::array<FilterValue, 10> kNumbers;
    // The five switches: content, mobile frequency, blocking, mail and web filtering.
    static const std::array<FilterValue, 5> kSwitches;

    CFilterPageModel();

    // Reads the values (the initial ones stay when System\Filter does not open); Editable() tells
    // whether the operator may change them (logged in as administrator).
    void Load();
    bool Editable() const { return m_bEditable; }
    // Writes the values that differ from the stored ones, stopping at the first that does not reach
    // the disk (told through `prompt`, and Failed() is then true); when anything was written, restarts
    // the two request servers and the two spoolers that apply the filters. True when something was
    // written.
    bool Apply(IConsolePrompt& prompt, const std::function<void(const std::string&)>& restart_server,
               const std::function<void(const std::string&)>& restart_spooler);
    bool Failed() const { return m_bFailed; }

    std::array<DWORD, 10> m_Numbers{};
    std::array<bool, 5> m_Switches{};

private:
    bool m_bEditable = false;
    bool m_bFailed = false;
};

inline constexpr int kBlockedAddresses = 1;  // IP and mail addresses
inline constexpr int kBlockedContent = 0;

// "Manage Blocking List" for one category: no search, no question before deleting.
class CBlockingListModel final : public CManagerDialogModel {
public:
    CBlockingListModel(DbConnection* database, IConsolePrompt& prompt, int category);
    void PopulateList() override;
    int Category() const { return m_nCategory; }

private:
    bool DeleteRecord(int row) override;

    DbConnection* m_pDatabase;
    int m_nCategory;
};

// "Blocking Data Entry/Modify": mode 1 adds a row, mode 2 replaces the row of the old content.
class CBlockingEntryModel {
public:
    static constexpr int kAdd = 1;
    static constexpr int kModify = 2;
    static constexpr std::size_t kMaxContentChars = 255;

    CBlockingEntryModel(DbConnection* database, IConsolePrompt& prompt, int mode, int category,
                        std::string content = {});
    // OK: true when stored (the dialog closes with OK).
    bool Done();

    int Mode() const { return m_nMode; }
    std::string m_strContent;

    IConsolePrompt& Prompt() { return m_Prompt; }

private:
    DbConnection* m_pDatabase;
    IConsolePrompt& m_Prompt;
    int m_nMode;
    int m_nCategory;
    std::string m_strOldContent;
};

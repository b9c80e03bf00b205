// manager_dialog_model.h: what every list manager of the console shares: its layout (title, columns,
// search label, tooltips, the delete question), its list, and the DELETE step with its "Confirm
// Deletion" question. Each manager derives one model that reads its records and deletes one.
#pragma once
#include <string>
#include <vector>

#include "host/console/console_prompt.h"
#include "host/console/manager_list.h"

struct ManagerColumn {
    std::string Title;
    int Width = 100;  // pixels
};

// The fixed look of one manager dialog.
struct ManagerLayout {
    std::string Title;
    std::vector<ManagerColumn> Columns;
    std::string SearchLabel;     // "" hides the search field
    std::string DeleteQuestion;  // "" deletes without asking
    bool Sorted = false;         // rows kept in ascending order of their key
    bool TrimKey = false;        // trailing blanks removed from the key too
    bool HasModify = true;
    bool HasApply = false;  // a fifth button, APPLY
    // Tooltips of ADD, MODIFY, DELETE, CLOSE and APPLY; "" shows none.
    std::string AddTip, ModifyTip, DeleteTip, CloseTip, ApplyTip;
    bool FocusSearchAfterAdd = true;
    // The managers that trace their steps to the debug log: the AddItem line ("%s" the key); "" for
    // the managers that write none.
    std::string AddItemTrace;
};

inline constexpr const char* kConfirmDeletionTitle = "Confirm Deletion";
inline constexpr const char* kSqlLoadFailure =
    "Sorry. Unable to load data because of SQL Failure. Please close the dialog and open it again.";
inline constexpr const char* kVantrellMessageTitle = "Vantrell Message";

// Owned by the manager's dialog for one opening; the user-interface thread only. Borrows the prompt.
class CManagerDialogModel {
public:
    CManagerDialogModel(ManagerLayout layout, IConsolePrompt& prompt);
    virtual ~CManagerDialogModel() = default;
    CManagerDialogModel(const CManagerDialogModel&) = delete;
    CManagerDialogModel& operator=(const CManagerDialogModel&) = delete;

    const ManagerLayout& Layout() const { return m_Layout; }
    CManagerList& List() { return m_List; }
    const CManagerList& List() const { return m_List; }

    // Reads every record afresh into the emptied list.
    virtual void PopulateList() = 0;

    // DELETE: nothing without a selected row; asks the layout's question (when it has one) under
    // "Confirm Deletion"; on Yes deletes the selected record and, when DeleteRecord says so, removes
    // its row. True when a row left the list.
    bool Delete();

protected:
    // Deletes the record of `row` (reporting a failure itself); true when the row is to leave the list.
    virtual bool DeleteRecord(int row) = 0;

    IConsolePrompt& Prompt() { return m_Prompt; }

private:
    ManagerLayout m_Layout;
    IConsolePrompt& m_Prompt;
    CManagerList m_List;
};

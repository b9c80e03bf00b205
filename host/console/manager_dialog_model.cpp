// manager_dialog_model.cpp: the shared DELETE step of the list managers.
#include "host/console/manager_dialog_model.h"

#include <utility>

// The list is built from m_Layout's fields rather than from the parameter, which has been moved
// from by then; this works because m_Layout is declared before m_List.
CManagerDialogModel::CManagerDialogModel(ManagerLayout layout, IConsolePrompt& prompt)
    : m_Layout(std::move(layout)),
      m_Prompt(prompt),
      m_List(m_Layout.Sorted, m_Layout.TrimKey, m_Layout.AddItemTrace) {}

bool CManagerDialogModel::Delete() {
    const int row = m_List.Selected();
    if (row < 0) {
        return false;
    }
    if (!m_Layout.DeleteQuestion.empty() &&
        !m_Prompt.AskYesNo(kConfirmDeletionTitle, m_Layout.DeleteQuestion)) {
        return false;
    }
    // Each early return leaves the list and its selection as they were. The row leaves only after
    // DeleteRecord reports success, so a failed delete keeps it shown.
    if (!DeleteRecord(row)) {
        return false;
    }
    m_List.RemoveRow(row);
    return true;
}

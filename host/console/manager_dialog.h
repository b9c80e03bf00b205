// manager_dialog.h: the one window of every list manager: the search field, the list and the buttons
// ADD, MODIFY, DELETE, CLOSE (and APPLY where the manager has it), drawn from the manager's model.
// What ADD, MODIFY and APPLY do is the manager's: it sets the three actions.
#pragma once
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>

#include "host/console/manager_dialog_model.h"

class QVBoxLayout;

// Built for one opening on the user-interface thread, modal. Borrows the model, which outlives it;
// owns its widgets through Qt's parent tree.
class CManagerDialog : public QDialog {
public:
    explicit CManagerDialog(CManagerDialogModel& model, QWidget* parent = nullptr);

    // Fills the model's list from its records and shows it (the dialog's opening step).
    void Populate();
    // Shows the model's rows and selection again.
    void Refresh();

    QLineEdit* SearchField() { return m_pSearch; }
    QTreeWidget* ListView() { return m_pList; }
    QPushButton* Button(const char* caption);  // "ADD", "MODIFY", "DELETE", "CLOSE", "APPLY"

    // The manager's own steps; each returns whether the list changed (then it is shown again).
    std::function<bool()> m_OnAdd;
    std::function<bool()> m_OnModify;
    std::function<void()> m_OnApply;

private:
    void OnSearch(const QString& text);
    void OnSelectionChanged();
    void OnAdd();
    void OnModify();
    void OnDelete();
    QPushButton* AddButton(const char* caption, const std::string& tip);

    CManagerDialogModel& m_Model;
    QLineEdit* m_pSearch = nullptr;
    QTreeWidget* m_pList = nullptr;
    std::vector<QPushButton*> m_Buttons;
    bool m_bRefreshing = false;
};

// The row at the bottom of a manager's entry dialog: the accept button (`caption`, the default button),
// which calls `done`, and "Cancel", which rejects the dialog. The buttons belong to the dialog.
void AddEntryButtons(QDialog* dialog, QVBoxLayout* layout, const QString& caption,
                     const std::function<void()>& done);

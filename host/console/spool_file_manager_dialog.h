// spool_file_manager_dialog.h: the "SMS" window over the spool file model.
#pragma once
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>

#include "host/console/spool_file_manager.h"

// Built for one use, modal; borrows its model.
class CSpoolFileDialog : public QDialog {
public:
    explicit CSpoolFileDialog(CSpoolFileModel& model, QWidget* parent = nullptr);

    QComboBox* SourceChoice() { return m_pSource; }
    QComboBox* DestinationChoice() { return m_pDestination; }
    QTreeWidget* FileList() { return m_pFiles; }
    QPushButton* Button(const QString& caption);  // "DELETE", "MOVE", "SELECT_ALL", "SELECT_NONE", "CLOSE"

private:
    void ShowFiles();
    void TakeChecks();

    CSpoolFileModel& m_Model;
    QComboBox* m_pSource;
    QComboBox* m_pDestination;
    QTreeWidget* m_pFiles;
};

// log_view.h: one log window: a child frame of the main window holding a list of the log's rows
// (date/time, action, information), newest first. The rows themselves live in the host core's model.
#pragma once
#include <QMdiSubWindow>
#include <QTableView>

#include "host/core/log_model.h"

// Owned by its child frame; the user-interface thread. Shows `model` (owned by the main frame's
// controller, which outlives the view) without copying it.
class CAllLogView : public QTableView {
public:
    CAllLogView(CAllLogModel& model, const QString& caption, QWidget* parent = nullptr);
    CAllLogModel& Model() { return m_Model; }

private:
    CAllLogModel& m_Model;
};

// The frame of one log window inside the main window: no caption bar of its own, always maximised
// (the main window shows the frames as tabs). Owned by the main window's work area; owns its view.
class CChildFrame : public QMdiSubWindow {
public:
    CChildFrame(CAllLogModel& model, const QString& caption, QWidget* parent = nullptr);
    CAllLogView* View() { return m_pView; }

private:
    CAllLogView* m_pView;  // a child of this frame
};

// The caption of the log window of each log type ("All Log", "Mail Log", ...).
QString LogCaption(int log_type);

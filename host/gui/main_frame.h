// main_frame.h: the operator's console window: the seven log windows as tabs of one work area, the
// menu bar, the main and server toolbars and the status bar. Every decision (what a command does,
// which menus a role sees, what a log holds) is the host core's; this window only draws it.
#pragma once
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QToolBar>

#include <array>
#include <functional>
#include <map>

#include "host/console/config_sheet.h"
#include "host/console/console_context.h"
#include "host/core/main_frame_commands.h"
#include "host/core/main_frame_controller.h"
#include "host/gui/help_window.h"
#include "host/gui/key_indicators.h"
#include "host/gui/log_view.h"

// Owned by the windowed host's front end; the user-interface thread only. Borrows the controller
// (which outlives it) and the log models inside it. Owns its widgets through Qt's parent tree.
class CMainFrame : public QMainWindow {
public:
    static constexpr const char* kTitle = "Vantrell - The Mobile Application Solution - By Dunmarrow";

    explicit CMainFrame(CMainFrameController& controller);
    ~CMainFrame() override;

    // Makes the seven log windows over the controller's logs, slot k for log type k, slot 0 active.
    bool CreateLogViews();
    // The New command: a further set of seven log windows over fresh logs; only the newest set shows
    // the notices that arrive from now on.
    void NewLogSet();
    // Makes the log window of a slot the active one.
    void ActivateLog(int slot);
    // What a login result does to menus and toolbars (the controller has set the role already).
    void OnLoginResult(std::int32_t role);
    // Runs a command as a menu item or toolbar button does.
    void RunCommand(int id);

    QAction* Action(int id);
    CChildFrame* LogFrame(int slot) { return m_LogFrames.at(static_cast<std::size_t>(slot)); }
    QMdiArea* WorkArea() { return m_pWorkArea; }
    QToolBar* MainToolBar() { return m_pMainToolBar; }
    QToolBar* ServerToolBar() { return m_pServerToolBar; }
    CKeyIndicators* KeyIndicators() { return m_pIndicators; }
    // The help window once help was asked for, else nullptr.
    CHelpWindow* HelpWindow() { return m_pHelp; }
    // The configuration sheet while one is shown, else nullptr.
    CConfigSheet* OpenSheet() { return m_pOpenSheet; }
    QMenu* Popup(int position) { return m_Popups.at(static_cast<std::size_t>(position)); }
    const CMainFrameMenus& Menus() const { return m_Menus; }
    // Tool tips, pictures and status texts of the start/stop commands from the running flags.
    void RefreshRunningState();
    // The status bar's text for a command (what hovering over it shows).
    QString StatusText(int id) const;

    // The Login/Logout command (the application object's).
    std::function<void()> m_LoginLogout;
    // Console dialogs by command id; a command without one says the dialog is not available.
    std::map<int, std::function<void()>> m_ConsoleCommands;

protected:
    void closeEvent(QCloseEvent* event) override;  // refused while nobody is logged in

private:
    void BuildActions();
    void BuildMenuBar();
    void BuildToolBars();
    void BuildStatusBar();
    void DropPropertiesDown();
    void ShowHelp();
    ConsoleContext MakeConsoleContext();
    // Shows the sheet of a settings command modally; the properties command shows the pages of the
    // settings command shown last again.
    void ShowConfigSheet(int command);

    CMainFrameController& m_Controller;
    CMainFrameMenus m_Menus;
    std::map<int, QAction*> m_Actions;
    std::array<QMenu*, MenuPosition::kCount> m_Popups{};
    std::array<CChildFrame*, kLogTypeCount> m_LogFrames{};
    QMdiArea* m_pWorkArea = nullptr;
    QToolBar* m_pMainToolBar = nullptr;
    QToolBar* m_pServerToolBar = nullptr;
    QLabel* m_pLoginLabel = nullptr;
    CKeyIndicators* m_pIndicators = nullptr;
    QPointer<CHelpWindow> m_pHelp;
    CConfigSheet* m_pOpenSheet = nullptr;
    int m_nLastSheetCommand = 0;  // no settings command yet: the sheet holds no pages
    int m_nLogSets = 0;
};

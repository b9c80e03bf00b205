// help_window.h: the console's help: what each menu item and toolbar button does and which keys the
// window knows, drawn from the same command table that gives the status bar its texts. No help file
// ships with the gateway; this window stands where the class library would have opened one.
#pragma once
#include <QDialog>

#include "host/core/main_frame_commands.h"

class QTextBrowser;

// Made by the main window when help is first asked for and kept (Qt parent) for later showings; not
// modal. The user-interface thread only.
class CHelpWindow : public QDialog {
public:
    static constexpr const char* kTitle = "Vantrell Help";

    CHelpWindow(const CMainFrameMenus& menus, QWidget* parent);

    // The help as HTML, from the menus as they now stand.
    static QString HelpText(const CMainFrameMenus& menus);
    QTextBrowser* Browser() const { return m_pBrowser; }

private:
    QTextBrowser* m_pBrowser;
};

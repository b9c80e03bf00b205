// windowed_host.h: what the windowed host adds to start-up: the console window, the splash, the
// login dialog, and message boxes instead of lines on standard error.
#pragma once
#include <QMessageBox>

#include <functional>
#include <memory>
#include <string>

#include "host/core/host_log.h"
#include "host/core/vantrell_app.h"
#include "host/gui/login_dialog.h"
#include "host/gui/main_frame.h"

// Shows the host's messages as modal boxes with one OK button, owned by the main window when it exists.
class QtHostMessages : public HostMessageSink {
public:
    void ShowMessage(const std::string& caption, const std::string& text, const std::string& detail) override;
    QWidget* m_pOwner = nullptr;
};

// Owned by main(), beside the application object; the user-interface thread. Owns the main window
// (made when start-up asks for it) and installs its message sink for its own life. Not copyable.
class WindowedFrontEnd : public HostFrontEnd {
public:
    WindowedFrontEnd();
    ~WindowedFrontEnd() override;
    WindowedFrontEnd(const WindowedFrontEnd&) = delete;
    WindowedFrontEnd& operator=(const WindowedFrontEnd&) = delete;

    // The application object whose Login/Logout command the console runs.
    void SetApplication(CVantrellApp* app) { m_pApp = app; }

    bool CreateMainFrame(CMainFrameController& frame) override;
    void ShowMainFrame() override;
    void ShowLogin() override;

    CMainFrame* MainFrame() { return m_pFrame.get(); }
    // The login dialog while it is shown, else nullptr.
    CLoginDlg* LoginDialog() { return m_pLogin; }

    // The check the login dialog runs; unset: the host's database.
    CLoginDlg::Verifier m_Verify;

private:
    QtHostMessages m_Messages;
    HostMessageSink* m_pPreviousSink;
    CMainFrameController* m_pController = nullptr;
    CVantrellApp* m_pApp = nullptr;
    std::unique_ptr<CMainFrame> m_pFrame;
    CLoginDlg* m_pLogin = nullptr;
};

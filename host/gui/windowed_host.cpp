/*
 * Connects host start-up to Qt windows. Construction swaps this front end's message sink in, and
 * destruction restores the previous sink and hides any splash still shown. CreateMainFrame builds
 * the main window and shows the splash over it. ShowMainFrame later sizes and shows that window,
 * and ShowLogin runs the modal login dialog. Host messages arrive as CP-1252 text, are converted
 * to UTF-8 and appear as modal boxes owned by the main window once it exists.
 */
#include "host/gui/windowed_host.h"

#include <QScreen>

#include "host/gui/splash_window.h"
#include "platform/cp1252.h"

void QtHostMessages::ShowMessage(const std::string& caption, const std::string& text,
                                 const std::string& detail) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(Cp1252ToUtf8(caption)),
                    QString::fromStdString(Cp1252ToUtf8(text)), QMessageBox::Ok, m_pOwner);
    if (!detail.empty()) {
        box.setInformativeText(QString::fromStdString(Cp1252ToUtf8(detail)));
    }
    // An empty caption falls back to the message text, so the box still gets a spoken name.
    box.setAccessibleName(box.windowTitle().isEmpty() ? box.text() : box.windowTitle());
    box.exec();
}

// The sink returned here is kept so the destructor can put it back.
WindowedFrontEnd::WindowedFrontEnd() : m_pPreviousSink(InstallHostMessageSink(&m_Messages)) {}

WindowedFrontEnd::~WindowedFrontEnd() {
    InstallHostMessageSink(m_pPreviousSink);
    CSplashWindow::HideSplashScreen();
}

bool WindowedFrontEnd::CreateMainFrame(CMainFrameController& frame) {
    m_pController = &frame;
    m_pFrame = std::make_unique<CMainFrame>(frame);
    // The console's Login/Logout command does nothing until SetApplication has been called.
    m_pFrame->m_LoginLogout = [this] {
        if (m_pApp != nullptr) {
            m_pApp->OnLoginLogout();
        }
    };
    // The lambda uses m_pFrame, which is assigned just above, so the listener must not fire before
    // this point.
    frame.m_LoginListener = [this](std::int32_t role) { m_pFrame->OnLoginResult(role); };
    m_Messages.m_pOwner = m_pFrame.get();
    // The splash is parented to the main window so it is centred on that window's screen and the
    // window repaints when it goes.
    CSplashWindow::ShowSplashScreen(m_pFrame.get());
    return true;
}

void WindowedFrontEnd::ShowMainFrame() {
    if (!m_pFrame) {
        return;
    }
    if (!m_pFrame->CreateLogViews()) {
        // The window is still shown when the log views fail; only the box reports it.
        HostMessageBox("Low in Memory. Please close some programs and restart server again.");
    }
    // Without a window manager (a bare X server) maximising does nothing: start at the screen's size.
    if (const QScreen* screen = m_pFrame->screen()) {
        m_pFrame->setGeometry(screen->availableGeometry());
    }
    m_pFrame->showMaximized();
    m_pFrame->ActivateLog(LOG_ALL);
    m_pFrame->setWindowTitle(QString::fromLatin1(CMainFrame::kTitle));
    // The maximised window would cover a splash shown earlier, so the splash is raised again.
    if (CSplashWindow* splash = CSplashWindow::Current()) {
        splash->raise();
    }
}

void WindowedFrontEnd::ShowLogin() {
    if (m_pLogin != nullptr) {
        return;  // one login dialog at a time
    }
    if (m_pFrame) {
        m_pFrame->RefreshRunningState();  // the services have started by now
    }
    CLoginDlg dialog(m_pFrame.get(), m_Verify);
    // Points at a stack object only for the duration of exec(); a nested call during that time
    // returns early.
    m_pLogin = &dialog;
    dialog.exec();
    m_pLogin = nullptr;
}

// vantrell_app.h: the host's application object: reads the settings, runs the first-run wizard, opens
// the logs and the debug log, starts the services and asks for a login; also the close gate.
#pragma once
#include <memory>
#include <string>

#include "host/core/main_frame_controller.h"

// What the windowed or the headless host adds to start-up. Owned by main(); the user-interface thread.
class HostFrontEnd {
public:
    virtual ~HostFrontEnd() = default;
    // Makes the main window for the controller; false ends start-up with "Fail to load frame".
    virtual bool CreateMainFrame(CMainFrameController& /*frame*/) { return true; }
    // Shows the main window (maximised, with the product's title).
    virtual void ShowMainFrame() {}
    // Shows the login dialog modally; the headless host has none.
    virtual void ShowLogin() {}
};

// Where start-up stopped; kRunning when the host runs.
enum class StartOutcome {
    kNotStarted,
    kRunning,
    kRegistryUnreadable,             // silent; RegistryFailure() says why
    kNoAdministratorOrFailureLimit,  // silent
    kNoLogFolder,                    // silent
    kFrameFailed,
    kLogWindowsFailed,
    kServicesFailed,
};

// One per process, owned by main(); every call on the user-interface thread. Owns the main frame's
// controller. The settings themselves live in AppSettings() (common/vantrell_settings.h) so that the
// plug-ins see them. Not copyable.
class CVantrellApp {
public:
    // `load_log_dir` is where "Spooler.log" and "Server.log" go.
    CVantrellApp(HostFrontEnd& front_end, std::string load_log_dir);
    ~CVantrellApp();
    CVantrellApp(const CVantrellApp&) = delete;
    CVantrellApp& operator=(const CVantrellApp&) = delete;

    // Start-up; true when the host runs.
    bool InitInstance();
    int ExitInstance() { return 0; }
    // False, so that the host does not close, while nobody is logged in.
    bool SaveAllModified() const;

    // Fills AppSettings() from the registry.
    static void ReadSettings();
    // Runs the "Config" entry of Wizards and waits; on exit code 0 sets System\IdDialog to 1.
    static bool RunFirstWizard();
    // Logs out when somebody is logged in, else asks for a login.
    void OnLoginLogout();

    StartOutcome Outcome() const { return m_Outcome; }
    // Why the registry could not be read ("cannot read <path>: <system's words>"); "" when it could.
    const std::string& RegistryFailure() const { return m_strRegistryFailure; }
    CMainFrameController* MainFrame() { return m_pMainFrame.get(); }

private:
    HostFrontEnd& m_FrontEnd;
    std::string m_strLoadLogDir;
    std::unique_ptr<CMainFrameController> m_pMainFrame;
    StartOutcome m_Outcome = StartOutcome::kNotStarted;
    std::string m_strRegistryFailure;
};

// True when `path` names an existing folder (not a file).
bool IsExistingFolder(const std::string& path);

/*
 * Starts the host in order. It checks that the registry can be read, fills the shared settings
 * from it and runs the first-run wizard when asked. It then checks the settings start-up cannot do
 * without, builds the main frame's controller, its log windows and the debug log, starts the
 * services and asks for a login. Each step that stops start-up records its StartOutcome so that
 * the caller can tell why. Afterwards the login state drives SaveAllModified, which refuses
 * closing while nobody is logged in, and OnLoginLogout, which either logs out or shows the login.
 */
#include "host/core/vantrell_app.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "common/debug_log.h"
#include "common/numbered_list.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "host/core/host_log.h"
#include "host/core/login_state.h"
#include "platform/program_launcher.h"
#include "platform/registry_store.h"

bool IsExistingFolder(const std::string& path) {
    struct stat status {};
    // An empty path is rejected before stat, and S_ISDIR turns away a file at the path.
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

CVantrellApp::CVantrellApp(HostFrontEnd& front_end, std::string load_log_dir)
    : m_FrontEnd(front_end), m_strLoadLogDir(std::move(load_log_dir)) {}

CVantrellApp::~CVantrellApp() {
    m_pMainFrame.reset();
}

void CVantrellApp::ReadSettings() {
    using namespace RegistryLayout;
    CVantrellSettings& s = AppSettings();
    // The four spool folders are cleared first so that none survives from an earlier call. The
    // mail and SMS ones stay empty here; only the error and request ones are read back below.
    // Every other field keeps its previous value when the key or a subkey cannot be opened.
    s.m_strErrorSpoolDir.clear();
    s.m_strMailSpoolDir.clear();
    s.m_strSMSSpoolDir.clear();
    s.m_strRequestSpoolDir.clear();

    // Each subkey is opened, read and closed in turn on the one key object, so only one subkey is
    // open at a time.
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (key.OpenKey(kRoot)) {
        if (key.OpenSubKey(System::kKey)) {
            s.m_strAdministrator = key.QueryStringValue(System::kAdministrator);
            s.m_nFailureLimit = key.QueryDWORDValue(System::kFailureLimit);
            s.m_strVantrellDeamon = key.QueryStringValue(System::kVantrellDeamon);
            s.m_strSmtpServer = key.QueryStringValue(System::kSmtpServer);
            s.m_strLocalDomain = key.QueryStringValue(System::kLocalDomain);
            s.m_strMSISDN = key.QueryStringValue(System::kMSISDN);
            s.m_nLogCountLimit = key.QueryDWORDValue(System::kLogCountLimit);
            s.m_nInactivationPeriodLimit = key.QueryDWORDValue(System::kInactivationPeriodLimit);
            s.m_strLogDir = key.QueryStringValue(System::kLogDir);
            s.m_bNotifyAllErrors = key.QueryDWORDValue(System::kNotifyAllErrors);
            s.m_nDeviceIdLen = key.QueryDWORDValue(System::kDeviceIdLen);
            s.m_nServiceAccess = key.QueryDWORDValue(System::kServiceAccess);
            s.m_bCheckSubscriber = key.QueryDWORDValue(System::kCheckSubscriber);
            s.m_bIdDialog = key.QueryDWORDValue(System::kIdDialog);
            s.m_nDeleteDifference = key.QueryDWORDValue(System::kDeleteDifference);
            s.m_nSessionDifference = key.QueryDWORDValue(System::kSessionDifference);
            s.m_nSmtpPort = key.QueryDWORDValue(System::kSmtpPort);
            s.m_strSmtpUser = key.QueryStringValue(System::kSmtpUser);
            s.m_strSmtpPassword = key.QueryStringValue(System::kSmtpPassword);
            s.m_bIsAuthenticated = key.QueryDWORDValue(System::kIsAuthenticated);
            s.m_bIsSSL = key.QueryDWORDValue(System::kIsSSL);
            // No plug-in of this system publishes the error and request spools; setup names them.
            s.m_strErrorSpoolDir = key.QueryStringValue(System::kErrorSpoolDir);
            s.m_strRequestSpoolDir = key.QueryStringValue(System::kRequestSpoolDir);
            key.CloseSubKey();
        }
        if (key.OpenSubKey(Feeders::kKey)) {
            // Feeders and Receivers use the same value name, read from different subkeys.
            s.m_strFeederProtocol = key.QueryStringValue(Channel::kProtocol);
            key.CloseSubKey();
        }
        if (key.OpenSubKey(Receivers::kKey)) {
            s.m_strReceiverProtocol = key.QueryStringValue(Channel::kProtocol);
            key.CloseSubKey();
        }
        key.CloseKey();
    }

    CRegistryKey servers(HKEY_LOCAL_MACHINE);
    // The priorities come from a separate key path. Both the key and the subkey must open,
    // otherwise the two priority fields are left untouched.
    if (servers.OpenKey(kServersKeyPath) && servers.OpenSubKey(Servers::kMessageServer)) {
        s.m_nMinPriority = servers.QueryDWORDValue(Servers::kMinPriority);
        s.m_nMaxPriority = servers.QueryDWORDValue(Servers::kMaxPriority);
        servers.CloseSubKey();
    }
    servers.CloseKey();
}

bool CVantrellApp::RunFirstWizard() {
    using namespace RegistryLayout;
    CDebugLog& log = HostDebugLog();
    CRegistryKey wizards(HKEY_LOCAL_MACHINE);
    if (!wizards.OpenKey(kWizardsKeyPath)) {
        log.Write("\n Invalid Wizard");
        return false;
    }
    log.Write("\n Getting Wizard Count");
    DWORD count = 0;
    if (!wizards.QuerySubKeyCount(count)) {
        log.Write("\n Error in reading Registry value");
        return false;
    }
    bool ran = false;
    int exit_code = -1;
    // Entries are numbered from 1 to the subkey count. A number whose subkey cannot be opened is
    // skipped, so gaps do not end the search.
    for (DWORD n = 1; n <= count; ++n) {
        if (!wizards.OpenSubKey(NumberedEntryName(static_cast<int>(n)))) {
            continue;
        }
        // The name must match exactly, and only the first matching entry runs; the loop breaks
        // after it whatever its result.
        if (wizards.QueryStringValue(Wizards::kName) == Wizards::kConfig) {
            const std::string path = wizards.QueryStringValue(Wizards::kPath);
            std::string error;
            // The path is the only argv entry, so the wizard gets no arguments.
            ran = ProgramLauncher::RunAndWait(path, {path}, exit_code, error);
            if (!ran) {
                log.Write("\n Configuration wizard not run: " + error);
            }
            wizards.CloseSubKey();
            break;
        }
        wizards.CloseSubKey();
    }
    log.Write("\n Closing Registry Key");
    wizards.CloseKey();
    // exit_code starts at -1, so a missing Config entry, a failed start and a non-zero exit all
    // return false and leave IdDialog as it was.
    if (!ran || exit_code != 0) {
        return false;
    }
    CRegistryKey root(HKEY_LOCAL_MACHINE);
    if (root.OpenKey(kRoot) && root.OpenSubKey(System::kKey)) {
        // Records the success so that a later start, seeing IdDialog 1, skips the wizard.
        root.SetDWORDValue(System::kIdDialog, 1);
        root.CloseSubKey();
    }
    return true;
}

bool CVantrellApp::InitInstance() {
    // Every setting comes from the registry: one that cannot be read would look like missing settings
    // and send the operator after the wrong one.
    if (RegistryStore::CheckReadable(m_strRegistryFailure) != kRegistrySuccess) {
        m_Outcome = StartOutcome::kRegistryUnreadable;
        return false;
    }
    ReadSettings();
    const CVantrellSettings& s = AppSettings();
    // A failed wizard is shown but does not end start-up; the checks below still decide.
    if (s.m_bIdDialog == 0 && !RunFirstWizard()) {
        HostMessageBox("Error in executing the wizards");
    }
    // FailureLimit is compared as a signed number, so 0 and any value with the top bit set, such
    // as 0x80000000, count as missing.
    if (s.m_strAdministrator.empty() || static_cast<std::int32_t>(s.m_nFailureLimit) <= 0) {
        m_Outcome = StartOutcome::kNoAdministratorOrFailureLimit;
        return false;
    }
    // A file in place of the folder would pass a mere status check and fail every statistics row.
    if (!IsExistingFolder(s.m_strLogDir)) {
        m_Outcome = StartOutcome::kNoLogFolder;
        return false;
    }

    m_pMainFrame = std::make_unique<CMainFrameController>();
    if (!m_FrontEnd.CreateMainFrame(*m_pMainFrame)) {
        HostMessageBox("Fail to load frame", "Vantrell");
        // Dropped so that MainFrame() returns null after a failed start.
        m_pMainFrame.reset();
        m_Outcome = StartOutcome::kFrameFailed;
        return false;
    }
    m_pMainFrame->Attach();
    // Seeds the C library's rand for the rest of the process.
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    if (!m_pMainFrame->CreateLogWindows(s.m_strLogDir, s.m_nLogCountLimit)) {
        m_Outcome = StartOutcome::kLogWindowsFailed;
        return false;
    }
    HostDebugLog().Open(RegistryLayout::kRoot, RegistryLayout::DebugLogs::kVantrell);
    m_FrontEnd.ShowMainFrame();
    // Nobody counts as logged in until a login succeeds, so the close gate refuses from this point
    // on.
    SetLoginState(kLoginNobody);

    if (!m_pMainFrame->StartServices(m_strLoadLogDir)) {
        m_Outcome = StartOutcome::kServicesFailed;
        return false;
    }
    m_Outcome = StartOutcome::kRunning;
    // Reached only when the services started; a failed start never asks for a login.
    m_FrontEnd.ShowLogin();
    return true;
}

bool CVantrellApp::SaveAllModified() const {
    return GetLoginState() != kLoginNobody;
}

void CVantrellApp::OnLoginLogout() {
    // States above kLoginNobody mean somebody is logged in. The frame is told of the logout, with
    // no user, before the state is reset.
    if (GetLoginState() > kLoginNobody) {
        if (m_pMainFrame) {
            m_pMainFrame->OnLoginResult(kLoginNobody, std::nullopt);
        }
        SetLoginState(kLoginNobody);
    } else {
        m_FrontEnd.ShowLogin();
    }
}

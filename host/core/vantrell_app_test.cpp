/*
 * Tests CVantrellApp against a test registry root. It covers start-up ending silently on missing
 * or wrong settings, ending on its reason when the registry cannot be read, the first-run wizard,
 * the settings read into AppSettings, and the close gate. The settings and the login state are
 * process-wide, so the fixture resets both before each test and the settings again after it.
 * CountingFrontEnd stands in for the windows and counts frame creations and login dialogs, which
 * lets a test prove that start-up stopped before the frame. Wizards are small shell scripts that
 * record each run in a file.
 */
#include "host/core/vantrell_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "common/vantrell_settings.h"
#include "host/core/headless_output.h"
#include "host/core/host_test_support.h"
#include "host/core/login_state.h"
#include "testing/support/failing_file_system.h"
#include "testing/support/temp_home.h"

namespace {

// Key paths use backslash separators under the test root, the form RegistryStore takes.
const std::string kSystem = std::string(kTestRoot) + "\\System";
const std::string kWizards = std::string(kTestRoot) + "\\Wizards";

// Counts what start-up asked of the windows.
class CountingFrontEnd : public HostFrontEnd {
public:
    bool CreateMainFrame(CMainFrameController&) override {
        // Counted even when the frame fails, so a count of 0 proves start-up stopped before the
        // frame step.
        ++m_nFrames;
        return m_bFrameWorks;
    }
    void ShowLogin() override { ++m_nLogins; }
    int m_nFrames = 0;
    int m_nLogins = 0;
    bool m_bFrameWorks = true;
};

class VantrellAppTest : public ::testing::Test {
protected:
    VantrellAppTest() {
        AppSettings() = CVantrellSettings{};
        SetLoginState(kLoginNobody);
        m_LogDir = m_Home.Path() + "/logs";
        std::filesystem::create_directories(m_LogDir);
    }
    // Resets the shared settings so that values read here do not reach other tests.
    ~VantrellAppTest() override { AppSettings() = CVantrellSettings{}; }

    // A System key that passes every start-up check; IdDialog 1 so that no wizard runs.
    void WriteStartableSystem() {
        RegistryStore::CreateKey(kSystem);
        RegistryStore::WriteString(kSystem, "Administrator", "ops@example.org");
        RegistryStore::WriteDword(kSystem, "FailureLimit", 3);
        RegistryStore::WriteString(kSystem, "LogDir", m_LogDir);
        RegistryStore::WriteDword(kSystem, "IdDialog", 1);
    }
    std::string Wizard(const std::string& name, int exit_code) {
        // The script appends its own path and its argument count, e.g. "<home>/config.sh 0" for a
        // run without arguments, then exits with the given code; chmod makes it runnable.
        std::string path = m_Home.Write(name, "#!/bin/sh\necho \"$0 $#\" >> \"" + m_Home.Path() +
                                                  "/wizard-runs\"\nexit " + std::to_string(exit_code) + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
    void AddWizard(int n, const std::string& name, const std::string& path) {
        // Entry keys are "#" plus the number, the numbering RunFirstWizard walks from 1.
        const std::string key = kWizards + "\\#" + std::to_string(n);
        RegistryStore::CreateKey(key);
        RegistryStore::WriteString(key, "Name", name);
        RegistryStore::WriteString(key, "Path", path);
    }
    DWORD IdDialog() {
        RegistryValue value;
        // A missing value reads as 0, the same as a wizard that never succeeded.
        return RegistryStore::ReadValue(kSystem, "IdDialog", value) == kRegistrySuccess ? value.number : 0;
    }

    TempHome m_Home;
    RecordingHostMessages m_Messages;
    CountingFrontEnd m_FrontEnd;
    std::string m_LogDir;
};

}  // namespace

TEST_F(VantrellAppTest, StartUpEndsSilentlyWhenASettingIsMissingOrWrong) {
    // A regular file, used where a folder is required.
    const std::string file = m_Home.Write("not-a-folder", "x");
    const struct {
        const char* name;
        std::function<void()> change;
        StartOutcome outcome;
    } cases[] = {
        {"no System key", [] { RegistryStore::DeleteKey(kSystem); },
         StartOutcome::kNoAdministratorOrFailureLimit},
        {"no administrator", [] { RegistryStore::DeleteValue(kSystem, "Administrator"); },
         StartOutcome::kNoAdministratorOrFailureLimit},
        {"FailureLimit 0", [] { RegistryStore::WriteDword(kSystem, "FailureLimit", 0); },
         StartOutcome::kNoAdministratorOrFailureLimit},
        {"FailureLimit negative as signed",
         [] { RegistryStore::WriteDword(kSystem, "FailureLimit", 0x80000000u); },
         StartOutcome::kNoAdministratorOrFailureLimit},
        {"LogDir missing", [this] { RegistryStore::WriteString(kSystem, "LogDir", m_Home.Path() + "/none"); },
         StartOutcome::kNoLogFolder},
        {"LogDir empty", [] { RegistryStore::DeleteValue(kSystem, "LogDir"); }, StartOutcome::kNoLogFolder},
        {"LogDir a file", [&] { RegistryStore::WriteString(kSystem, "LogDir", file); },
         StartOutcome::kNoLogFolder},
    };
    for (const auto& c : cases) {
        // Every case starts from a full System key and changes one thing, so the expected outcome
        // comes from that change alone.
        WriteStartableSystem();
        c.change();
        // ReadSettings leaves fields untouched when a key is missing, so the settings are cleared
        // to keep one case's values out of the next.
        AppSettings() = CVantrellSettings{};
        m_Messages.m_Texts.clear();
        CVantrellApp app(m_FrontEnd, m_LogDir);
        EXPECT_FALSE(app.InitInstance()) << c.name;
        EXPECT_EQ(app.Outcome(), c.outcome) << c.name;
        // The counter is never reset across cases, so 0 at the end means no case reached the
        // frame.
        EXPECT_EQ(m_FrontEnd.m_nFrames, 0) << c.name;
        // Only the wizard's failure speaks (no System key means IdDialog 0 and no Wizards key).
        for (const auto& text : m_Messages.m_Texts) {
            EXPECT_EQ(text, "Error in executing the wizards") << c.name;
        }
    }
}

// A registry this user may not read is not taken for missing settings: the start ends on the reason,
// said once.
TEST_F(VantrellAppTest, AnUnreadableRegistryEndsTheStartOnItsReason) {
    // The registry file the store reads; each case makes it unreadable in a different way.
    const std::string registry = m_Home.Path() + "/registry.reg";
    const struct {
        const char* name;
        bool folder;  // a folder in the file's place, else an open refused as for another owner's file
        std::string why;
    } cases[] = {
        {"open refused", false, "Permission denied (13)"},
        {"a folder in its place", true, "Is a directory (21)"},
    };
    for (const auto& c : cases) {
        WriteStartableSystem();
        FailingFileSystem refusing;
        if (c.folder) {
            // The real file is moved aside and a folder takes its name. It is put back at the end
            // of the case so that the next case and later tests find it.
            std::filesystem::rename(registry, registry + ".away");
            std::filesystem::create_directory(registry);
        } else {
            std::ofstream(registry, std::ios::app) << "; changed outside, so it is read again\n";
            // Opens of the registry file fail with EACCES, the same error a file owned by another
            // user gives.
            refusing.RefuseOpens("registry.reg", FailingFileSystem::OpenAccess::kAny, EACCES);
        }
        AppSettings() = CVantrellSettings{};
        m_Messages.m_Texts.clear();
        // Captures stderr to show that InitInstance itself prints nothing; only
        // SilentStartFailureText builds the line.
        testing::internal::CaptureStderr();
        {
            ScopedFileSystem installed(refusing);
            CVantrellApp app(m_FrontEnd, m_LogDir);
            EXPECT_FALSE(app.InitInstance()) << c.name;
            EXPECT_EQ(app.Outcome(), StartOutcome::kRegistryUnreadable) << c.name;
            // The reason carries the system's text and the errno number, 13 or 21 in these cases.
            EXPECT_EQ(app.RegistryFailure(), "cannot read " + registry + ": " + c.why) << c.name;
            EXPECT_EQ(SilentStartFailureText(app.Outcome(), AppSettings(), app.RegistryFailure()),
                      "vantrell: not started: cannot read " + registry + ": " + c.why + "\n")
                << c.name;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name << ": the host's own line says it";
        // The readability check comes before the settings and the wizard, so no message box
        // appears either.
        EXPECT_TRUE(m_Messages.m_Texts.empty()) << c.name;
        EXPECT_EQ(m_FrontEnd.m_nFrames, 0) << c.name;
        if (c.folder) {
            std::filesystem::remove(registry);
            std::filesystem::rename(registry + ".away", registry);
        }
    }
}

TEST_F(VantrellAppTest, FirstRunWizardRunsConfigOnceAndRecordsSuccessOnly) {
    const struct {
        const char* name;
        bool with_key;
        int exit_code;
        bool succeeds;
    } cases[] = {
        {"exit 0", true, 0, true},
        {"exit 1", true, 1, false},
        {"no Wizards key", false, 0, false},
    };
    for (const auto& c : cases) {
        RegistryStore::DeleteKey(kWizards);
        std::filesystem::remove(m_Home.Path() + "/wizard-runs");
        WriteStartableSystem();
        RegistryStore::WriteDword(kSystem, "IdDialog", 0);
        if (c.with_key) {
            // Three entries, of which only #3 matches "Config": #1 has another name and #2 differs
            // in case.
            AddWizard(1, "Handler", Wizard("handler.sh", 0));
            AddWizard(2, "config", Wizard("wrong-case.sh", 0));  // names compare exactly
            AddWizard(3, "Config", Wizard("config.sh", c.exit_code));
        }
        EXPECT_EQ(CVantrellApp::RunFirstWizard(), c.succeeds) << c.name;
        EXPECT_EQ(IdDialog(), c.succeeds ? 1u : 0u) << c.name;
        const std::string runs = TempHome::Read(m_Home.Path() + "/wizard-runs");
        // One line naming config.sh with 0 arguments shows that only the matching entry ran, once
        // and without arguments. With no Wizards key nothing runs.
        EXPECT_EQ(runs, c.with_key ? m_Home.Path() + "/config.sh 0\n" : "") << c.name;
    }
}

TEST_F(VantrellAppTest, WizardPathMustBeAnAbsoluteExecutable) {
    WriteStartableSystem();
    RegistryStore::WriteDword(kSystem, "IdDialog", 0);
    // Path holds a shell command line. The marker file never appears, which shows the text was not
    // handed to a shell, and the failed run leaves IdDialog at 0.
    AddWizard(1, "Config", "config.sh; touch " + m_Home.Path() + "/owned");
    EXPECT_FALSE(CVantrellApp::RunFirstWizard());
    EXPECT_FALSE(std::filesystem::exists(m_Home.Path() + "/owned"));
    EXPECT_EQ(IdDialog(), 0u);
}

TEST_F(VantrellAppTest, FailedWizardIsShownAndStartUpGoesOn) {
    WriteStartableSystem();
    RegistryStore::WriteDword(kSystem, "IdDialog", 0);
    RegistryStore::WriteDword(kSystem, "FailureLimit", 0);  // ends right after the wizard step
    CVantrellApp app(m_FrontEnd, m_LogDir);
    EXPECT_FALSE(app.InitInstance());
    // The wizard failure is shown once, and start-up still goes on to the FailureLimit check.
    EXPECT_EQ(m_Messages.m_Texts, std::vector<std::string>{"Error in executing the wizards"});
    EXPECT_EQ(app.Outcome(), StartOutcome::kNoAdministratorOrFailureLimit);
}

TEST_F(VantrellAppTest, ReadSettingsFillsTheSharedSettings) {
    WriteStartableSystem();
    RegistryStore::WriteDword(kSystem, "LogCountLimit", 250);
    RegistryStore::WriteString(kSystem, "SmtpServer", "mail.example.org");
    RegistryStore::WriteDword(kSystem, "isSSL", 1);
    RegistryStore::WriteString(kSystem, "ErrorSpoolDir", "/spool/error");
    RegistryStore::CreateKey(std::string(kTestRoot) + "\\Feeders");
    RegistryStore::WriteString(std::string(kTestRoot) + "\\Feeders", "Protocol", "SIMULATOR");
    RegistryStore::CreateKey(std::string(kTestRoot) + "\\Servers\\MessageServer");
    RegistryStore::WriteDword(std::string(kTestRoot) + "\\Servers\\MessageServer", "MinPriority", 2);
    RegistryStore::WriteDword(std::string(kTestRoot) + "\\Servers\\MessageServer", "MaxPriority", 9);
    // A stale value that ReadSettings must clear.
    AppSettings().m_strSMSSpoolDir = "/old";
    CVantrellApp::ReadSettings();
    const CVantrellSettings& s = AppSettings();
    EXPECT_EQ(s.m_strAdministrator, "ops@example.org");
    EXPECT_EQ(s.m_nFailureLimit, 3u);
    EXPECT_EQ(s.m_strLogDir, m_LogDir);
    EXPECT_EQ(s.m_nLogCountLimit, 250u);
    EXPECT_EQ(s.m_strSmtpServer, "mail.example.org");
    EXPECT_EQ(s.m_bIsSSL, 1u);
    // There is no Receivers key, so its protocol reads as empty.
    EXPECT_EQ(s.m_strFeederProtocol, "SIMULATOR");
    EXPECT_EQ(s.m_strReceiverProtocol, "");
    EXPECT_EQ(s.m_nMinPriority, 2u);
    EXPECT_EQ(s.m_nMaxPriority, 9u);
    EXPECT_EQ(s.m_strSMSSpoolDir, "");  // published again by the spooler when it is made
    EXPECT_EQ(s.m_strErrorSpoolDir, "/spool/error");
}

TEST_F(VantrellAppTest, NobodyLoggedInMeansTheHostRefusesToClose) {
    CVantrellApp app(m_FrontEnd, m_LogDir);
    CMainFrameController frame;
    EXPECT_FALSE(app.SaveAllModified());
    // The controller's close handler follows the same gate as SaveAllModified.
    EXPECT_FALSE(frame.OnClose());
    // OnLoginResult itself records the login state.
    frame.OnLoginResult(kLoginUser, std::string("operator"));
    EXPECT_EQ(GetLoginState(), kLoginUser);
    EXPECT_TRUE(app.SaveAllModified());
    EXPECT_TRUE(frame.OnClose());
    // Somebody is logged in, so this call logs out without a dialog. The second call, with nobody
    // logged in, shows the login, hence the count of 1.
    app.OnLoginLogout();
    EXPECT_EQ(GetLoginState(), kLoginNobody);
    app.OnLoginLogout();
    EXPECT_EQ(m_FrontEnd.m_nLogins, 1);
}

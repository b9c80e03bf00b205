/*
 * Builds or completes one gateway instance in a fixed order: folders, machine key,
 * deployment.conf, ODBC files, registry defaults, log and priority folders, then the database. Run
 * chains every step as ok = Step() && ok, so a failure is recorded in the report but does not stop
 * the later steps. The order carries data. deployment.conf is reloaded before the registry
 * defaults are derived from it. The registry is written before MakePriorityFolders reads the spool
 * folder and the priority range back from it. Each parent folder is made before its children,
 * because MakeFolder creates no parents.
 */
#include "tools/setup/instance_setup.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/deployment_config.h"
#include "platform/file_mode.h"
#include "platform/protected_value.h"
#include "platform/system_error.h"
#include "tools/setup/data_source_files.h"

#ifdef VANTRELL_HAVE_DATABASE_SETUP
#include "tools/setup/database_setup.h"
#endif

namespace fs = std::filesystem;
namespace RL = RegistryLayout;

namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kKeysMode = 0700;
constexpr mode_t kSecretFileMode = 0600;
// Upper bound on MaxPriority. With MinPriority 1 and MaxPriority 60, no numbered folder is made,
// only a warning. The bound also keeps the loop in MakePriorityFolders short and free of
// wrap-around.
constexpr DWORD kPriorityFoldersMax = 50;  // the console offers no more
constexpr const char* kSpoolName = "Kestlebury";

// Makes the path absolute against the current folder, or keeps it as given when that fails. It
// then drops "." and ".." parts and trailing slashes, but keeps a lone "/". Example: "inst/./a/"
// run from /srv becomes "/srv/inst/a". The loop is needed because lexically_normal keeps a
// trailing separator.
std::string AbsoluteFolder(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    std::string text = (error ? fs::path(path) : absolute).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// Uses lstat, not stat, so a symbolic link counts as present even when its target is missing.
bool Exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

}  // namespace

InstanceSetup::InstanceSetup(SetupOptions options) : m_Options(std::move(options)) {}

bool InstanceSetup::Run() {
    // Normalized before InstancePaths is built, because every instance path is the home joined by
    // string concatenation, and these paths end up in the registry and the report.
    m_Options.Home = AbsoluteFolder(m_Options.Home);
    m_Options.Folders.LibDir = AbsoluteFolder(m_Options.Folders.LibDir);
    m_Options.Folders.BinDir = AbsoluteFolder(m_Options.Folders.BinDir);
    const InstancePaths paths(m_Options.Home);
    // The last argument 1 overwrites any inherited value, so the later steps in this process find
    // the registry and key of this instance.
    setenv("VANTRELL_HOME", paths.Home.c_str(), 1);

    // The instance folder holds the registry, whose plug-in paths name libraries the host loads:
    // only its owner may write in it, whatever the umask of the one who runs setup.
    bool created = false;
    if (!MakeFoldersWithMode(paths.Home, kFolderMode, &created)) {
        const int error = errno;
        m_Report.Fail("folder " + paths.Home + ": " + SystemErrorText(error));
        return false;
    }
    struct stat home {};
    if (created) {
        m_Report.Created("folder " + paths.Home);
    } else if (stat(paths.Home.c_str(), &home) == 0 && (home.st_mode & 022) != 0) {
        m_Report.Warn(paths.Home +
                      " can be written by other users: they could change the registry "
                      "and the plug-ins the gateway loads (chmod 755)");
    }
    // The sending threads take the spool root to be the path up to the first "Kestlebury".
    if (paths.Home.find(kSpoolName) != std::string::npos) {
        m_Report.Warn(std::string("the instance folder contains \"") + kSpoolName +
                      "\": the text-message spool will not be found; choose another folder");
    }

    // Each step is written before "&& ok" so it still runs after an earlier failure. In the
    // reverse order, short-circuiting would skip it.
    bool ok = MakeFolders(paths);
    ok = MakeMachineKey(paths) && ok;

    ok = WriteFileIfMissing(paths.DeploymentConf, DeploymentConfigTemplate(), kSecretFileMode, "file",
                            m_Report) &&
         ok;
    struct stat status {};
    // Checked after the write so that an existing file with any group or other bit set is flagged.
    // A freshly written file has 0600.
    if (stat(paths.DeploymentConf.c_str(), &status) == 0 && (status.st_mode & 077) != 0) {
        m_Report.Warn(paths.DeploymentConf + " can be read by other users; it holds a password (chmod 600)");
    }
    // Re-reads the file just written or kept, so the defaults below use its DbUser and DbPassword
    // rather than a copy read earlier in the process.
    ReloadDeployment();
    const DeploymentConfig& deployment = Deployment();
    for (const std::string& warning : deployment.Warnings) {
        m_Report.Warn(warning);
    }

    ok = WriteDataSourceFiles(paths, m_Report) && ok;

    RegistryDefaults defaults = InstanceRegistryDefaults(paths, m_Options.Folders, deployment);
    ok = WriteRegistryDefaults(defaults, m_Options.ForceDefaults, m_Report) && ok;

    // Debug logs stay closed when their folder is missing: make every folder the defaults name.
    std::set<std::string> logFolders;
    std::set<std::string> modules;
    auto collect = [&](const std::vector<DefaultValue>& values) {
        for (const DefaultValue& value : values) {
            // rfind(prefix, 0) == 0 is a prefix test. A LogDir under logs/ (such as logs/Vantrell)
            // is made; one that points elsewhere is left alone. The sets drop duplicates, so a
            // library named by several channels is checked once.
            if (value.Name == RL::DebugLogs::kLogDir && value.Text.rfind(paths.Logs + "/", 0) == 0) {
                logFolders.insert(value.Text);
            } else if (value.Name == RL::PluginEntry::kDLLLocation ||
                       value.Name == RL::Channel::kQuenbridgeDll) {
                modules.insert(value.Text);
            }
        }
    };
    for (const DefaultKey& key : defaults.Keys) {
        collect(key.Values);
    }
    for (const DefaultListEntry& entry : defaults.Entries) {
        collect(entry.Values);
    }
    // A missing library only gives a warning and does not make Run fail.
    for (const std::string& module : modules) {
        if (!Exists(module)) {
            m_Report.Warn(module + " is not there (yet): the gateway cannot load it");
        }
    }
    // Not tightened. The parent logs folder was already made by MakeFolders.
    for (const std::string& folder : logFolders) {
        ok = MakeFolder(folder, kFolderMode, m_Report) && ok;
    }

    ok = MakePriorityFolders() && ok;
    ok = MakeDatabase(paths) && ok;
    // Also false when a step reported a failure but still returned true.
    return ok && !m_Report.Failed();
}

bool InstanceSetup::MakeFolders(const InstancePaths& paths) {
    const std::pair<std::string, mode_t> folders[] = {
        {paths.Home + "/spool", kFolderMode},
        {paths.SmsSpool, kFolderMode},
        {paths.MailSpool, kFolderMode},
        {paths.ErrorSpool, kFolderMode},
        {paths.RequestSpool, kFolderMode},
        {paths.Logs, kFolderMode},
        {paths.Run, kFolderMode},
        {paths.Dev, kFolderMode},
    };
    bool ok = true;
    // Listed parent first: spool must exist before spool/Kestlebury and its siblings.
    for (const auto& [folder, mode] : folders) {
        ok = MakeFolder(folder, mode, m_Report) && ok;
    }
    // Only keys is tightened. An existing keys folder with a wider mode is narrowed to 0700.
    return MakeFolder(paths.Keys, kKeysMode, m_Report, true) && ok;
}

bool InstanceSetup::MakeMachineKey(const InstancePaths& paths) {
    const std::string key = paths.Keys + "/machine.key";
    // Looked up before EnsureMachineKey, so the report can tell a kept key from a created one.
    const bool existed = Exists(key);
    if (!EnsureMachineKey()) {
        m_Report.Fail("machine key " + key + " (see the message above)");
        return false;
    }
    if (existed) {
        m_Report.Kept("machine key " + key);
    } else {
        m_Report.Created("machine key " + key);
    }
    return true;
}

// The spooler makes no priority folder but "0": make those of the configured range, and the folders
// a taken or failed message moves to.
bool InstanceSetup::MakePriorityFolders() {
    CRegistryKey root(HKEY_LOCAL_MACHINE);
    if (!root.OpenKey(RL::kRoot) ||
        !root.OpenSubKey(std::string(RL::Servers::kKey) + "\\" + RL::Servers::kMessageServer)) {
        // A missing key or subkey is left to the registry step and is not reported a second time.
        return true;  // reported by the registry step
    }
    std::string spool = root.QueryStringValue(RL::Servers::kMessageFolder);
    const DWORD first = root.QueryDWORDValue(RL::Servers::kMinPriority);
    const DWORD last = root.QueryDWORDValue(RL::Servers::kMaxPriority);
    if (spool.empty()) {
        m_Report.Warn("Servers\\MessageServer\\MessageFolder is empty: no priority folders made");
        return true;
    }
    std::error_code error;
    if (!fs::is_directory(spool, error)) {
        m_Report.Warn("the text-message spool " + spool + " does not exist: no priority folders made");
        return true;
    }
    // InProccess and Failed are made even when the priority range below is rejected.
    bool ok = MakeFolder(spool + "/InProccess", kFolderMode, m_Report);
    ok = MakeFolder(spool + "/Failed", kFolderMode, m_Report) && ok;
    // Example: MinPriority 1 and MaxPriority 5 give folders 1 to 5. A range of 5..1, or a
    // MaxPriority of 60, gives a warning and no numbered folders.
    if (first > last || last > kPriorityFoldersMax) {
        m_Report.Warn("priority range " + std::to_string(first) + ".." + std::to_string(last) +
                      " is not usable: no priority folders made");
        return ok;
    }
    for (DWORD p = first; p <= last; ++p) {
        ok = MakeFolder(spool + "/" + std::to_string(p), kFolderMode, m_Report) && ok;
    }
    return ok;
}

bool InstanceSetup::MakeDatabase(const InstancePaths& paths) {
#ifdef VANTRELL_HAVE_DATABASE_SETUP
    // Checked first so the report can say kept or created.
    const bool existed = Exists(paths.Database);
    if (!SetUpInstanceDatabase(paths.Home)) {
        m_Report.Fail("database " + paths.Database);
        return false;
    }
    if (existed) {
        m_Report.Kept("database " + paths.Database);
    } else {
        m_Report.Created("database " + paths.Database);
    }
    return true;
#else
    // A build without database setup still succeeds at this step; the database file is simply not
    // made.
    m_Report.Warn("this build has no database setup: " + paths.Database + " was not made");
    return true;
#endif
}

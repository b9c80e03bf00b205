// vantrell-setup: creates or completes a gateway instance.
//   vantrell-setup [--home DIR] [--libdir DIR] [--force-defaults] [--admin-login ID]
// The instance folder is DIR, else $VANTRELL_HOME, else /var/lib/vantrell. Plug-in modules are looked
// for in the "lib" folder beside the folder of this program unless --libdir says otherwise.
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "common/db/vantrell_data_source.h"
#include "host/core/administrator_account.h"
#include "platform/cp1252.h"
#include "platform/instance_home.h"
#include "tools/setup/instance_setup.h"

namespace {

// Exit codes: 0 when everything was done, 1 when the setup or the administrator row failed, and 2
// for a usage error.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void PrintUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vantrell-setup [--home DIR] [--libdir DIR] [--force-defaults] [--admin-login ID]\n"
                 "  --home DIR        instance folder (default: $VANTRELL_HOME, else /var/lib/vantrell)\n"
                 "  --libdir DIR      folder of Kestlebury.so, Tolvarn.so, Hollinbrake.so, Quenbridge.so\n"
                 "                    (default: ../lib beside this program)\n"
                 "  --force-defaults  write every registry default again, replacing changed values\n"
                 "  --admin-login ID  create or replace the console's administrator login ID; the password\n"
                 "                    is read from standard input (one line)\n"
                 "Existing files, the machine key and the database are never replaced. One change is\n"
                 "made to an existing file: an odbc.ini whose SQLite data source \"Vantrell\" has no\n"
                 "NoCreat entry gains the line NoCreat=1 (its owner, mode and line ends kept).\n");
}

// The folder holding this program; "" when it cannot be found.
std::string ProgramFolder() {
    // readlink adds no terminating NUL, so one byte less than the buffer is offered and the string
    // is then cut to the n bytes read. Zero or a negative n means the link could not be read.
    std::string path(PATH_MAX, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) {
        return "";
    }
    path.resize(static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    // Example: "/opt/vantrell/bin/vantrell-setup" gives "/opt/vantrell/bin".
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The folder above `folder`: "/opt/vantrell/bin" gives "/opt/vantrell", while "/bin" and a name
// without any slash give "/".
std::string ParentFolder(const std::string& folder) {
    size_t slash = folder.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : folder.substr(0, slash);
}

// One line of standard input without its line end; echo is off while a terminal types it.
bool ReadPassword(std::string& password) {
    termios saved{};
    // Only a terminal whose settings could be read gets the prompt and the echo change. Piped
    // input, as the tests give it, is read silently and nothing has to be restored afterwards.
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::fputs("Administrator password: ", stderr);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards input typed before the prompt appeared, so only what is typed
        // after it is read.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    password.clear();
    int c = 0;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
        password.push_back(static_cast<char>(c));
    }
    // A "\r\n" line end leaves a '\r' after the loop stops at '\n'; "other\r\n" is read as
    // "other".
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    // False only when end of input came before any character. A bare "\n" returns true with an
    // empty password, which is left to the later steps.
    return c != EOF || !password.empty();
}

// Stores the administrator row of the instance's database (the instance folder is current).
bool StoreAdministrator(const std::string& login) {
    std::string password;
    if (!ReadPassword(password)) {
        std::fprintf(stderr, "vantrell-setup: no administrator password on standard input\n");
        return false;
    }
    // The console keeps text in the single-byte character set: a character it cannot hold would be
    // stored as "?" and the login could never be typed again.
    for (const auto& [what, text] : {std::pair<const char*, const std::string*>{"login", &login},
                                     std::pair<const char*, const std::string*>{"password", &password}}) {
        // Both texts are checked before either is converted, so a refused character in the
        // password also stops the login from being stored.
        const std::string refused = CharactersOutsideCp1252(*text);
        if (!refused.empty()) {
            std::fprintf(stderr,
                         "vantrell-setup: the administrator login was not stored: the %s holds characters "
                         "the console cannot store (\"%s\"); use only Windows-1252 characters\n",
                         what, refused.c_str());
            return false;
        }
    }
    // Only the stored form is converted; the confirmation message below prints the login as it was
    // given.
    const std::string stored_login = Utf8ToCp1252(login);
    password = Utf8ToCp1252(password);
    DbConnection connection;
    if (!OpenVantrellDataSource(connection)) {
        std::fprintf(stderr, "vantrell-setup: cannot connect to the data source: %s\n",
                     connection.LastError().c_str());
        return false;
    }
    std::string error;
    if (!ReplaceAdministratorRow(connection, stored_login, password, error)) {
        std::fprintf(stderr, "vantrell-setup: the administrator login was not stored: %s\n", error.c_str());
        return false;
    }
    std::printf("administrator login \"%s\" stored\n", login.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    SetupOptions options;
    std::string admin_login;
    bool want_admin = false;
    // InstanceHome supplies the default instance folder; a --home argument replaces it.
    options.Home = InstanceHome();
    const std::string bin = ProgramFolder();
    options.Folders.BinDir = bin;
    // The default library folder is "lib" beside the program's folder: "/opt/vantrell/bin" gives
    // "/opt/vantrell/lib". When the program folder is unknown it stays empty and must come from
    // --libdir.
    options.Folders.LibDir = bin.empty() ? "" : ParentFolder(bin) + "/lib";

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An empty value after --home is reported here with its own message. An empty --libdir
        // value, or either option given last with no value, falls through to the "unknown or
        // incomplete" usage error below.
        if (arg == "--home" && i + 1 < argc && argv[i + 1][0] == '\0') {
            std::fprintf(stderr,
                         "vantrell-setup: --home is empty (is VANTRELL_HOME set in this shell?); give the "
                         "folder to make or complete the instance in\n");
            return kExitUsage;
        }
        if ((arg == "--home" || arg == "--libdir") && i + 1 < argc && argv[i + 1][0] != '\0') {
            (arg == "--home" ? options.Home : options.Folders.LibDir) = argv[++i];
        } else if (arg == "--admin-login" && i + 1 < argc) {
            admin_login = argv[++i];
            want_admin = true;
        } else if (arg == "--force-defaults") {
            options.ForceDefaults = true;
        } else if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "vantrell-setup: unknown or incomplete argument \"%s\"\n", arg.c_str());
            PrintUsage(stderr);
            return kExitUsage;
        }
    }
    // Checked only after all arguments are read, so --libdir can fill in a library folder that
    // could not be derived.
    if (options.Folders.LibDir.empty()) {
        std::fprintf(stderr, "vantrell-setup: cannot find the program's own folder; give --libdir\n");
        return kExitUsage;
    }

    InstanceSetup setup(options);
    bool ok = setup.Run();
    // The summary is printed whether or not the run succeeded, so the FAILED list stands above the
    // error line.
    std::fputs(setup.Report().Summary(setup.Home()).c_str(), stdout);
    if (!ok) {
        std::fprintf(stderr, "vantrell-setup: the instance is not complete (see FAILED above)\n");
        return kExitFailed;
    }
    // The administrator row is written only after a successful setup, because it needs the
    // instance's data source. If it fails, the exit code is 1 even though the instance itself is
    // complete.
    if (want_admin && !StoreAdministrator(admin_login)) {
        return kExitFailed;
    }
    return 0;
}

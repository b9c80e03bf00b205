// vantrell-setup: creates or completes a gateway instance.
//   vantrell-setup [--home DIR] [--libdir DIR] [--force-defaults]
// The instance folder is DIR, else $VANTRELL_HOME, else /var/lib/vantrell. Plug-in modules are looked
// for in the "lib" folder beside the folder of this program unless --libdir says otherwise.
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/instance_home.h"
#include "tools/setup/instance_setup.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void PrintUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vantrell-setup [--home DIR] [--libdir DIR] [--force-defaults]\n"
                 "  --home DIR        instance folder (default: $VANTRELL_HOME, else /var/lib/vantrell)\n"
                 "  --libdir DIR      folder of Kestlebury.so, Tolvarn.so, Hollinbrake.so, Quenbridge.so\n"
                 "                    (default: ../lib beside this program)\n"
                 "  --force-defaults  write every registry default again, replacing changed values\n"
                 "Existing files, the machine key and the database are never replaced.\n");
}

// The folder holding this program; "" when it cannot be found.
std::string ProgramFolder() {
    std::string path(PATH_MAX, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) {
        return "";
    }
    path.resize(static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string ParentFolder(const std::string& folder) {
    size_t slash = folder.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : folder.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    SetupOptions options;
    options.Home = InstanceHome();
    const std::string bin = ProgramFolder();
    options.Folders.BinDir = bin;
    options.Folders.LibDir = bin.empty() ? "" : ParentFolder(bin) + "/lib";

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--home" || arg == "--libdir") && i + 1 < argc && argv[i + 1][0] != '\0') {
            (arg == "--home" ? options.Home : options.Folders.LibDir) = argv[++i];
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
    if (options.Folders.LibDir.empty()) {
        std::fprintf(stderr, "vantrell-setup: cannot find the program's own folder; give --libdir\n");
        return kExitUsage;
    }

    InstanceSetup setup(options);
    bool ok = setup.Run();
    std::fputs(setup.Report().Summary(setup.Home()).c_str(), stdout);
    if (!ok) {
        std::fprintf(stderr, "vantrell-setup: the instance is not complete (see FAILED above)\n");
        return kExitFailed;
    }
    return 0;
}

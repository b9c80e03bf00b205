/*
 * Finds the instance folder from the home environment variable, or from a fixed default when that
 * variable is unset or empty. A folder counts as an instance only when it holds the marker file as
 * a regular file. NoInstanceText builds the one-line message for a folder without one, and
 * CheckInstanceFolder prints that message to standard error and returns false.
 */
#include "platform/instance_home.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kDefaultHome = "/var/lib/vantrell";

bool HomeVariableSet() {
    const char* home = std::getenv("VANTRELL_HOME");
    return home != nullptr && *home != '\0';
}

}  // namespace

std::string InstanceHome() {
    // A variable set to an empty string counts as unset, so the default folder is used.
    return HomeVariableSet() ? std::getenv("VANTRELL_HOME") : kDefaultHome;
}

std::string InstancePath(const std::string& relative) {
    std::string home = InstanceHome();
    // A '/' is added only when it is missing: "/srv/x/" and "/srv/x" both join "run/a" as
    // "/srv/x/run/a".
    if (!home.empty() && home.back() != '/') {
        home += '/';
    }
    return home + relative;
}

bool IsInstanceFolder(const std::string& folder) {
    if (folder.empty()) {
        return false;
    }
    struct stat status {};
    const std::string marker = folder + (folder.back() == '/' ? "" : "/") + kInstanceMarkerFile;
    // stat follows links, and S_ISREG rejects a folder that carries the marker's name.
    return ::stat(marker.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string NoInstanceText(const std::string& folder) {
    if (folder.empty()) {
        // "--home $VANTRELL_HOME" in a shell where the variable is not set.
        return "no instance folder given (an empty --home; is VANTRELL_HOME set in this shell?); run "
               "`vantrell-setup --home DIR` to make one, then use --home DIR or set VANTRELL_HOME=DIR";
    }
    if (IsInstanceFolder(folder)) {
        return "";
    }
    // The default wording is used only when the variable is unset; a variable set to the default
    // path gets the plain wording.
    const std::string why = folder == kDefaultHome && !HomeVariableSet()
                                ? " (the default, as VANTRELL_HOME is not set; it holds no "
                                : " (it holds no ";
    return "no instance at " + folder + why + kInstanceMarkerFile + "); run `vantrell-setup --home " +
           folder + "` to make one there, or set VANTRELL_HOME to the folder of an existing one";
}

bool CheckInstanceFolder(const char* program, const std::string& folder) {
    const std::string text = NoInstanceText(folder);
    if (text.empty()) {
        return true;
    }
    std::fprintf(stderr, "%s: %s\n", program, text.c_str());
    return false;
}

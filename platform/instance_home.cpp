#include "platform/instance_home.h"

#include <cstdlib>

std::string InstanceHome() {
    const char* home = std::getenv("VANTRELL_HOME");
    if (home != nullptr && *home != '\0') {
        return home;
    }
    return "/var/lib/vantrell";
}

std::string InstancePath(const std::string& relative) {
    std::string home = InstanceHome();
    if (!home.empty() && home.back() != '/') {
        home += '/';
    }
    return home + relative;
}

// plugin_trace.h: what the test plug-ins report of every call the host makes into them, one line per
// call appended to $VANTRELL_HOME/plugin-trace.txt, so tests (and the headless end-to-end run) can
// check the whole plug-in contract from outside.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/instance_home.h"

inline void TracePluginCall(const std::string& line) {
    const std::string path = InstancePath("plugin-trace.txt");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    const std::string text = line + "\n";
    ssize_t ignored = ::write(fd, text.data(), text.size());  // one write: lines of threads never mix
    (void)ignored;
    ::close(fd);
}

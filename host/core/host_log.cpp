#include "host/core/host_log.h"

#include <cstdio>

#include "common/debug_log.h"
#include "host/core/headless_output.h"

namespace {
HostMessageSink* g_pMessageSink = nullptr;  // the user-interface thread only
}

CDebugLog& HostDebugLog() {
    static CDebugLog* log = new CDebugLog();  // never deleted: plug-in threads may still write at exit
    return *log;
}

HostMessageSink* InstallHostMessageSink(HostMessageSink* sink) {
    HostMessageSink* previous = g_pMessageSink;
    g_pMessageSink = sink;
    return previous;
}

void HostMessageBox(const std::string& text, const std::string& caption) {
    if (g_pMessageSink != nullptr) {
        g_pMessageSink->ShowMessage(caption, text);
    } else {
        WriteMessageToConsole(caption, text);
    }
}

void WriteMessageToConsole(const std::string& caption, const std::string& text) {
    // Message texts may quote what peers and files sent: no control byte reaches the terminal.
    const std::string line = TerminalText(caption + ": " + text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    HostDebugLog().Write("\n Message box: " + caption + ": " + text);
}

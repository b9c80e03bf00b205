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

void HostMessageBox(const std::string& text, const std::string& caption, const std::string& detail) {
    if (g_pMessageSink != nullptr) {
        g_pMessageSink->ShowMessage(caption, text, detail);
        if (!detail.empty()) {
            HostDebugLog().Write("\n " + text + ": " + detail);
        }
    } else {
        WriteMessageToConsole(caption, text, detail);
    }
}

void WriteMessageToConsole(const std::string& caption, const std::string& text, const std::string& detail) {
    // Message texts may quote what peers and files sent: no control byte reaches the terminal.
    std::string lines = TerminalText(caption + ": " + text) + "\n";
    if (!detail.empty()) {
        lines += "  " + TerminalText(detail) + "\n";
    }
    std::fwrite(lines.data(), 1, lines.size(), stderr);
    std::fflush(stderr);
    HostDebugLog().Write("\n Message box: " + caption + ": " + text +
                         (detail.empty() ? "" : "\n  " + detail));
}

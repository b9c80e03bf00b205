#include "host/core/host_log.h"

#include <cstdio>

#include "common/debug_log.h"
#include "platform/cp1252.h"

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
    const std::string line = Cp1252ToUtf8(caption + ": " + text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    HostDebugLog().Write("\n Message box: " + caption + ": " + text);
}

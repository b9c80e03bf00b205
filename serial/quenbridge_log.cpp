// quenbridge_log.cpp: the serial library's debug log.
#include "serial/quenbridge_log.h"

#include "common/registry_layout.h"

CDebugLog& QuenbridgeLog() {
    static CDebugLog log;
    return log;
}

void OpenQuenbridgeLog() {
    CDebugLog& log = QuenbridgeLog();
    // Opening only when the log is closed keeps later port objects from reopening it or changing
    // its settings.
    if (!log.IsOpen()) {
        log.m_bTimeStamp = true;
        log.Open(RegistryLayout::kRoot, RegistryLayout::DebugLogs::kQuenbridge);
    }
}

#include "pollserver/tolvarn_log.h"

#include "common/debug_log.h"

CDebugLog& TolvarnDebugLog() {
    // Destroyed when the module is unloaded, which the host does only after the poll thread ended.
    static CDebugLog log;
    return log;
}

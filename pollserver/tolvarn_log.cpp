#include "pollserver/tolvarn_log.h"

#include "common/debug_log.h"

CDebugLog& TolvarnDebugLog() {
    static CDebugLog* log = new CDebugLog();  // never deleted: threads may still write while unloading
    return *log;
}

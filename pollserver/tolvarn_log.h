// tolvarn_log.h: the poll server module's debug log ("Debug Logs\Tolvarn").
#pragma once

class CDebugLog;

// The module's one debug log, process-wide within the module, destroyed when the module unloads. The module's
// load step opens it and its unload step closes it; until then writes go nowhere. Safe from any thread.
CDebugLog& TolvarnDebugLog();

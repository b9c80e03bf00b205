// quenbridge_log.h: the serial library's one debug log (module "Quenbridge", a UTC time stamp on
// every line).
#pragma once
#include "common/debug_log.h"

// The log of the library, process-wide, closed when the library is unloaded. Safe from any thread.
CDebugLog& QuenbridgeLog();

// Opens the log from its registry settings unless it is open already; the port class calls it when
// it is made. Called under the library's lock or by a test.
void OpenQuenbridgeLog();

// debug_log_file.h: for tests of what a component writes to its debug log: the log pointed at a file
// of the test's own.
#pragma once
#include <string>

class CDebugLog;

// Writes "Debug Logs\<module>" below the registry root so that the module logs into the file `path`,
// then opens `log` there (fixed-file mode, appending). False when the settings cannot be written or the
// log did not open.
bool OpenDebugLogFile(CDebugLog& log, const std::string& module, const std::string& path);

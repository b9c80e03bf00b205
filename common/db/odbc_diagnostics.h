// odbc_diagnostics.h: the diagnostic records of an ODBC handle as one line of text for the logs.
#pragma once
#include <string>

// "[state] message; [state] message" of every record of the handle (handle type SQL_HANDLE_*), with
// every occurrence of `secret` (when not empty) replaced by "****" and then each message made one
// line (OneLineDriverText). `state` receives the first record's SQLSTATE when given. "" when there
// is no record.
std::string OdbcDiagnostics(short handle_type, void* handle, const std::string& secret = "",
                            std::string* state = nullptr);

// `text` with every occurrence of `secret` replaced by "****" (nothing when `secret` is empty).
std::string HideSecret(std::string text, const std::string& secret);

// A driver's message as one line: drivers break their messages over lines and indent them, so each
// run of blanks, tabs and line ends becomes one blank, and none is left at either end.
std::string OneLineDriverText(const std::string& text);

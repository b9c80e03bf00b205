// headless_output.h: what the headless host prints. Notices carry text from peers and files (sender
// numbers, message texts, file names); printed as they are, their control bytes would drive the
// operator's terminal. Every line is made here, with such bytes shown as escapes.
#pragma once
#include <string>
#include <string_view>

#include "common/event_notice.h"
#include "host/core/vantrell_app.h"

struct CVantrellSettings;

// Windows-1252 text as UTF-8 for a terminal: printable text as it is; "\n", "\r", "\t" and "\xHH"
// for every other byte below 0x20, for DEL and for the five bytes the code page leaves undefined
// (they would become C1 controls).
std::string TerminalText(std::string_view text);

// One notice as the log windows show it: "<time> | <action>[ | <information>]\n", escaped as above.
std::string NoticeLine(const EventNotice& notice);

// Why start-up stopped at a gate that shows no message box, as one line for standard error; ""
// when it ended by a message already shown, or did not end. `registry_failure`: why the registry could
// not be read (CVantrellApp::RegistryFailure).
std::string SilentStartFailureText(StartOutcome outcome, const CVantrellSettings& settings,
                                   const std::string& registry_failure = "");

// host_log.h: the host's own debug log and the way it shows messages to the operator.
#pragma once
#include <string>

class CDebugLog;

// The host's debug log (module "Vantrell"); process-wide, never deleted. Start-up opens it; until then
// writes are dropped, as the log's own rules say.
CDebugLog& HostDebugLog();

// Shows a message to the operator: the windowed host in a message box, the headless host on standard
// error and in the debug log. Every box the host shows has one answer (OK), so the caller always goes
// on as after the box. Owned by whoever installs it; the user-interface thread only.
class HostMessageSink {
public:
    virtual ~HostMessageSink() = default;
    // `detail` ("" when none) goes with the text, after it: which key, value or file the message means.
    virtual void ShowMessage(const std::string& caption, const std::string& text,
                             const std::string& detail) = 0;
};

// The caption the host's boxes carry unless they name their own.
inline constexpr const char* kHostCaption = "Vantrell";

// Installs the sink (nullptr: the default, which writes to standard error and the debug log) and
// returns the one before.
HostMessageSink* InstallHostMessageSink(HostMessageSink* sink);
// Shows `text`, and `detail` after it, through the installed sink.
void HostMessageBox(const std::string& text, const std::string& caption = kHostCaption,
                    const std::string& detail = "");

// The default sink's behaviour, for the headless host: "<caption>: <text>" on standard error (as
// UTF-8), then "  <detail>" on a line of its own when there is one, and both in the debug log.
void WriteMessageToConsole(const std::string& caption, const std::string& text,
                           const std::string& detail = "");

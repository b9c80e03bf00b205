// main_window_port.h: how every component reaches the host's main window: event notices posted from any
// thread, and the restart, thread-count and login messages of the console.
//
// The host installs a sink that hands each message to its main object; tests install a recording sink
// (testing/support/recording_main_window_sink.h). A message carries its payload by value or unique_ptr,
// so whoever holds it last frees it: the sink after handling it, the sink's queue when it is dropped
// undelivered, or the port itself when no sink is installed.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/event_notice.h"

// Message ids of the main window (WM_USER + 1 .. + 6); kept as numbers because senders rely on them.
inline constexpr std::uint32_t WM_USER = 0x0400;
inline constexpr std::uint32_t WM_LOG_EVENT = WM_USER + 1;        // 1025, posted: Notice
inline constexpr std::uint32_t WM_RESTART_SPOOLER = WM_USER + 2;  // 1026, sent: Text = spooler name
inline constexpr std::uint32_t WM_RESTART_SERVER = WM_USER + 3;   // 1027, sent: Text = server name
inline constexpr std::uint32_t WM_SET_SERVER_THREADS =
    WM_USER + 4;  // 1028, sent: Text = name, Number = count
inline constexpr std::uint32_t WM_SET_SPOOLER_THREADS =
    WM_USER + 5;  // 1029, sent: Text = name, Number = count
inline constexpr std::uint32_t WM_LOGIN_RESULT =
    WM_USER + 6;  // 1030, posted: Number = role, Text = login text

// One message to the main window. Move-only; owns its payload.
struct MainWindowMessage {
    std::uint32_t Id = 0;
    std::int64_t Number = 0;              // role or thread count
    std::optional<std::string> Text;      // component name or login text; none = null
    std::unique_ptr<EventNotice> Notice;  // WM_LOG_EVENT only

    static MainWindowMessage LogEvent(std::unique_ptr<EventNotice> notice);
    static MainWindowMessage RestartSpooler(std::string name);
    static MainWindowMessage RestartServer(std::string name);
    static MainWindowMessage SetServerThreads(std::string name, std::int64_t count);
    static MainWindowMessage SetSpoolerThreads(std::string name, std::int64_t count);
    static MainWindowMessage LoginResult(std::int64_t role, std::optional<std::string> text);
};

// Receives the main window's messages. Owned by whoever installs it; it must stay alive until it has
// been uninstalled (InstallMainWindowSink(nullptr) or the next installation).
class MainWindowSink {
public:
    virtual ~MainWindowSink() = default;
    // Any thread. Takes the message and returns at once (queue it for the user-interface thread); must
    // not call back into the port's installation.
    virtual void Post(MainWindowMessage message) = 0;
    // The user-interface thread only. Handles the message before returning; the result goes to the sender.
    virtual std::int64_t Send(MainWindowMessage message) = 0;
};

// Installs `sink` (nullptr uninstalls) and returns the one before. When it returns, no Post into the
// previous sink is still running. Call it on the user-interface thread.
MainWindowSink* InstallMainWindowSink(MainWindowSink* sink);

// Any thread. Hands the message to the sink; false when none is installed (the message is freed).
bool PostMainWindowMessage(MainWindowMessage message);
// The user-interface thread only. The sink's result, or 0 when none is installed.
std::int64_t SendMainWindowMessage(MainWindowMessage message);

// Any thread. Posts WM_LOG_EVENT with the notice (a null notice is not posted).
bool PostLogEvent(std::unique_ptr<EventNotice> notice);
// Any thread. Builds a notice stamped now and posts it.
bool PostEventNotice(std::int32_t action, std::optional<std::string> info, std::int32_t log_type);

// Owned by a test or the host's main object (on its stack or as a member). Installs `sink` for its own
// life and puts the previous sink back afterwards. Not copyable.
class ScopedMainWindowSink {
public:
    explicit ScopedMainWindowSink(MainWindowSink& sink);
    ~ScopedMainWindowSink();
    ScopedMainWindowSink(const ScopedMainWindowSink&) = delete;
    ScopedMainWindowSink& operator=(const ScopedMainWindowSink&) = delete;

private:
    MainWindowSink* m_pPrevious;
};

// main_frame_controller.h: the main window's logic without widgets: it receives every message posted
// or sent to the main window, shows notices in the seven logs, owns the services and guards closing.
#pragma once
#include <QObject>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/main_window_port.h"
#include "host/core/log_windows.h"
#include "host/core/service_manager.h"
#include "host/core/spooler_monitor.h"

// The ten components the main window starts and stops by name, in the order of their running flags.
inline constexpr int kComponentCount = 10;
struct HostComponent {
    const char* Name;
    bool IsSpooler;
};
extern const HostComponent kHostComponents[kComponentCount];

// Owned by the application object (the host's main window); lives on the user-interface thread, which
// makes every call except Post. Owns the log windows, the service manager and the queue of posted
// messages (freed undelivered when the controller goes). Not copyable.
class CMainFrameController : public MainWindowSink {
public:
    CMainFrameController();
    ~CMainFrameController() override;  // uninstalls itself, stops the services, closes the logs
    CMainFrameController(const CMainFrameController&) = delete;
    CMainFrameController& operator=(const CMainFrameController&) = delete;

    // Becomes the main window of the message port (InstallMainWindowSink).
    void Attach();

    // The seven logs (log folder and row limit from the settings) and the statistics file's start row.
    bool CreateLogWindows(const std::string& log_dir, std::uint32_t count_limit);
    CLogWindows* LogWindows() { return m_pLogWindows.get(); }

    // Database, plug-ins, start; sets the running flags. False when the service manager's Init failed.
    bool StartServices(const std::string& load_log_dir);
    void StopServices();
    CServiceManager* Services() { return m_pServices.get(); }
    bool RunningFlag(int component) const { return m_bRunning.at(static_cast<std::size_t>(component)); }
    const std::array<bool, kComponentCount>& RunningFlags() const { return m_bRunning; }
    // A start/stop command: stops the component when its flag is set, else starts it, then takes the
    // flag from the manager's Active state; the text-message spooler's monitor follows its flag.
    void ToggleComponent(int component);
    CSpoolerMonitor& Monitor() { return m_Monitor; }

    // The close request: ignored (false) while nobody is logged in; otherwise stops the services,
    // writes the statistics file's stop row and returns true.
    bool OnClose();
    // What closing while logged in does, whoever is logged in (the headless host's stop signal).
    void CloseServices();

    // MainWindowSink
    void Post(MainWindowMessage message) override;
    std::int64_t Send(MainWindowMessage message) override;
    // Handles every posted message queued so far; the Qt event loop calls it after each Post.
    void ProcessPosted();

    // Message handlers.
    void OnLogEvent(std::unique_ptr<EventNotice> notice);
    void OnRestartSpooler(const std::string& name);
    void OnRestartServer(const std::string& name);
    void OnSetSpoolerThreadCount(const std::string& name, std::int32_t count);
    void OnSetServerThreadCount(const std::string& name, std::int32_t count);
    void OnLoginResult(std::int32_t role, std::optional<std::string> text);

    // Called for every notice after the logs showed it (the headless host prints it).
    std::function<void(const EventNotice&)> m_NoticeListener;
    // Called after every login result has set the role (the windows change their menus).
    std::function<void(std::int32_t role)> m_LoginListener;
    const std::string& LoginText() const { return m_strLoginText; }

private:
    std::int64_t Dispatch(MainWindowMessage& message);

    std::unique_ptr<CLogWindows> m_pLogWindows;
    std::unique_ptr<CServiceManager> m_pServices;
    CSpoolerMonitor m_Monitor;  // ticks only while the services run
    std::array<bool, kComponentCount> m_bRunning{};
    std::string m_strLoginText;
    bool m_bAttached = false;

    std::mutex m_QueueLock;
    std::deque<MainWindowMessage> m_Queue;  // guarded by m_QueueLock
    bool m_bDrainScheduled = false;         // guarded by m_QueueLock
    // The user-interface thread's target for queued drains: a posted event, whose hand-over between
    // threads goes through the event queue's lock (a queued functor's reference count lives inside Qt,
    // where the thread sanitizer cannot see it).
    class DrainReceiver : public QObject {
    public:
        explicit DrainReceiver(CMainFrameController& owner) : m_Owner(owner) {}
        bool event(QEvent* event) override;

    private:
        CMainFrameController& m_Owner;
    };
    DrainReceiver m_Receiver{*this};
};

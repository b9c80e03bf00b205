// spooler_monitor.h: watches the text-message spooler while it is meant to run: every `interval`
// seconds (registry Monitor\Kestlebury) it says so when the spooler's thread is alive and asks the
// main window to restart the spooler when it is not.
#pragma once
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

#include "common/debug_log.h"

class CServiceManager;

// Owned by the main frame's controller; every call on the user-interface thread. Owns its debug log
// and its timer. Not copyable.
class CSpoolerMonitor {
public:
    // The component the monitor watches and the main window restarts.
    static constexpr const char* kSpoolerName = "Vantrell SMS Request Processor";
    static constexpr const char* kRunningText = "SMS Spooler is Running";

    CSpoolerMonitor();
    virtual ~CSpoolerMonitor();
    CSpoolerMonitor(const CSpoolerMonitor&) = delete;
    CSpoolerMonitor& operator=(const CSpoolerMonitor&) = delete;

    // The name of the watched component's subkey of Monitor ("Kestlebury"); always true.
    bool SetName(const std::string& name);
    // Opens the debug log (Monitor\Debug Logs\<name>) and reads `spooler` and `interval`; false when
    // the name is empty or the key or subkey is missing.
    bool Init();
    std::uint32_t GetInterval() const { return m_nInterval; }

    // The main frame's StartMonitor: Init and, when that works and the interval is above 0, the timer
    // (an interval of 0, a missing value, means monitoring is off). True when the timer runs.
    bool StartMonitor();
    // The main frame's StopMonitor: the closing lines and the timer killed.
    void StopMonitor();
    bool IsRunning() const { return m_Timer.isActive(); }

    // One check: tells the operator the spooler runs, or sends the restart message to the main window.
    // A tick while an earlier tick's box is still open shows no second box.
    void Tick();

    // Where the services come from (the main frame's service manager; none before the start).
    std::function<CServiceManager*()> m_Services;
    // Shows the "running" box and returns when the operator closed it (the windowed host's box is
    // modal, so further ticks may arrive meanwhile). Unset: HostMessageBox without a caption.
    std::function<void(const std::string& text)> m_ShowBox;

    CDebugLog& Log() { return m_Log; }

private:
    CDebugLog m_Log;
    std::string m_strSpooler;  // registry value spooler: logged only
    std::uint32_t m_nInterval = 0;
    std::string m_strName;
    QTimer m_Timer;
    bool m_bBoxOpen = false;
};

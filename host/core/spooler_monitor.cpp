#include "host/core/spooler_monitor.h"

#include <algorithm>
#include <climits>

#include "common/main_window_port.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "host/core/host_log.h"
#include "host/core/service_manager.h"
#include "platform/timing_profile.h"

namespace {
const std::string kMonitorKeyPath = std::string(RegistryLayout::kRoot) + "\\" + RegistryLayout::Monitor::kKey;
const std::string kRule(70, '-');
constexpr std::uint32_t kMaxIntervalSeconds = INT_MAX / 1000;  // the timer's period is an int of ms
}  // namespace

CSpoolerMonitor::CSpoolerMonitor() {
    // The check runs outside the timer's own handler: Qt does not fire a timer again while its handler
    // runs, and a tick's box stays open until somebody closes it. Posted this way, the timer keeps its
    // schedule and every tick checks, whatever box is open.
    QObject::connect(&m_Timer, &QTimer::timeout, &m_Timer, [this] {
        QMetaObject::invokeMethod(
            &m_Timer, [this] { Tick(); }, Qt::QueuedConnection);
    });
}

CSpoolerMonitor::~CSpoolerMonitor() = default;

bool CSpoolerMonitor::SetName(const std::string& name) {
    m_strName = name;
    return true;
}

bool CSpoolerMonitor::Init() {
    m_Log.Close();
    m_Log.Open(kMonitorKeyPath, m_strName);
    if (m_strName.empty()) {
        return false;
    }
    m_Log.Write("Initializing values");
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey(kMonitorKeyPath)) {
        m_Log.Write("Failed to read registry key " + kMonitorKeyPath);
        return false;
    }
    if (!key.OpenSubKey(m_strName)) {
        m_Log.Write("Failed to read registry key " + m_strName);
        key.CloseKey();
        return false;
    }
    m_strSpooler = key.QueryStringValue(RegistryLayout::Monitor::kSpooler);
    m_nInterval = key.QueryDWORDValue(RegistryLayout::Monitor::kInterval);
    key.CloseSubKey();
    key.CloseKey();
    m_Log.Write("Spooler = " + m_strSpooler + ", interval = " + std::to_string(m_nInterval));
    return true;
}

bool CSpoolerMonitor::StartMonitor() {
    SetName(RegistryLayout::Monitor::kKestlebury);
    if (!Init()) {
        return false;
    }
    if (m_nInterval == 0) {
        // A timer of period 0 would check without pause; no interval means no monitoring.
        m_Log.Write("No interval set: monitoring is off");
        return false;
    }
    m_Log.Write(kRule);
    m_Log.Write("Starting monitor process");
    m_Log.Write(kRule);
    const Milliseconds period = Timing(Milliseconds(std::min(m_nInterval, kMaxIntervalSeconds) * 1000LL));
    m_Timer.start(static_cast<int>(period.count()));
    return true;
}

void CSpoolerMonitor::StopMonitor() {
    m_Log.Write(kRule);
    m_Log.Write("monitor process Ends");
    m_Log.Write(kRule);
    m_Timer.stop();
}

void CSpoolerMonitor::Tick() {
    m_Log.Write("Monitoring Spooler");
    CServiceManager* services = m_Services ? m_Services() : nullptr;
    if (services == nullptr) {
        return;
    }
    m_Log.Write("checking spooler state");
    if (services->IsSpoolerRunning(kSpoolerName)) {
        m_Log.Write("Spooler is running");
        if (m_bBoxOpen) {
            return;  // the box of an earlier tick still says so
        }
        m_bBoxOpen = true;
        if (m_ShowBox) {
            m_ShowBox(kRunningText);
        } else {
            HostMessageBox(kRunningText, "");
        }
        m_bBoxOpen = false;
    } else {
        m_Log.Write("starting sms spooler");
        SendMainWindowMessage(MainWindowMessage::RestartSpooler(kSpoolerName));
    }
}

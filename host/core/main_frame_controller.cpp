/*
 * Implements the main window without widgets: it owns the service manager, the log windows and the
 * spooler monitor, and receives every message sent or posted to the main window. Post may run on
 * any thread; it queues the message under m_QueueLock and schedules at most one drain event.
 * DrainReceiver turns that event into ProcessPosted on the user-interface thread. ProcessPosted
 * passes each queued message through Dispatch, the same path Send takes at once. StartServices
 * fills the running flags from the manager's active states, ToggleComponent keeps them current,
 * and the monitor follows the flag of component 2.
 */
#include "host/core/main_frame_controller.h"

#include <QCoreApplication>
#include <QEvent>

#include "host/core/login_state.h"

namespace {
// Index into kHostComponents and m_bRunning; the spooler monitor starts and stops together with
// this component's flag.
constexpr std::size_t kSmsSpoolerFlag = 2;  // "Vantrell SMS Request Processor", watched by the monitor
// registerEventType gives the drain event a type that no other Qt event uses.
const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

// Each entry's index is its running-flag index and the component number the start/stop commands
// map to. IsSpooler chooses between the manager's spooler calls and its server calls.
const HostComponent kHostComponents[kComponentCount] = {
    {"Vantrell Error Processor", true},
    {"Vantrell Mail Polling Scheduler", false},
    {"Vantrell SMS Request Processor", true},
    {"Vantrell Mail Request Processor", true},
    {"Vantrell Mobile Web Server", false},
    {"Vantrell SMTP Server", false},
    {"Vantrell Multicast Message Delivering Server", false},
    {"Vantrell SMS Service Request Server", false},
    {"Vantrell Service Request Processor", true},
    {"Vantrell Scheduled Services Server", false},
};

CMainFrameController::CMainFrameController() {
    // The monitor fetches the manager through this callback on each use, so it sees null before
    // StartServices and after StopServices.
    m_Monitor.m_Services = [this] { return m_pServices.get(); };
}

// The sink is uninstalled first, so no new message is routed here while the services shut down.
CMainFrameController::~CMainFrameController() {
    if (m_bAttached) {
        InstallMainWindowSink(nullptr);
    }
    StopServices();
    m_pLogWindows.reset();
    // Messages still queued are freed with the queue.
}

void CMainFrameController::Attach() {
    InstallMainWindowSink(this);
    m_bAttached = true;
}

bool CMainFrameController::CreateLogWindows(const std::string& log_dir, std::uint32_t count_limit) {
    // A second set replaces the first, which writes its stop row; only the newest set receives notices.
    m_pLogWindows = std::make_unique<CLogWindows>(log_dir, count_limit);
    // Returns true in every case.
    m_pLogWindows->Open();
    return true;
}

// A failed Init discards the manager and leaves Services() null, so every handler that checks
// m_pServices does nothing.
bool CMainFrameController::StartServices(const std::string& load_log_dir) {
    m_pServices = std::make_unique<CServiceManager>(load_log_dir);
    if (!m_pServices->Init()) {
        m_pServices.reset();
        return false;
    }
    m_pServices->StartAll();
    // The flags are read back from the manager after StartAll rather than assumed, so a component
    // that failed to start shows as stopped.
    for (int i = 0; i < kComponentCount; ++i) {
        const HostComponent& component = kHostComponents[i];
        m_bRunning[static_cast<std::size_t>(i)] = component.IsSpooler
                                                      ? m_pServices->IsSpoolerActive(component.Name)
                                                      : m_pServices->IsServerActive(component.Name);
    }
    // The monitor starts only if the SMS spooler actually came up.
    if (m_bRunning[kSmsSpoolerFlag]) {
        m_Monitor.StartMonitor();
    }
    return true;
}

// A repeated call, or a call without a manager, skips both steps. The running flags are left as
// they were.
void CMainFrameController::StopServices() {
    if (m_Monitor.IsRunning()) {
        m_Monitor.StopMonitor();
    }
    if (m_pServices) {
        m_pServices->Shutdown();
        m_pServices.reset();
    }
}

void CMainFrameController::ToggleComponent(int component) {
    // Out-of-range numbers such as -1 are ignored, and so are all calls made without a manager.
    if (component < 0 || component >= kComponentCount || !m_pServices) {
        return;
    }
    const auto flag = static_cast<std::size_t>(component);
    const HostComponent& target = kHostComponents[component];
    if (target.IsSpooler) {
        if (m_bRunning[flag]) {
            m_pServices->StopSpooler(target.Name);
        } else {
            m_pServices->StartSpooler(target.Name);
        }
        // The flag is re-read rather than flipped, so a start that fails leaves it clear and the
        // next toggle tries to start the component again.
        m_bRunning[flag] = m_pServices->IsSpoolerActive(target.Name);
    } else {
        if (m_bRunning[flag]) {
            m_pServices->StopServer(target.Name);
        } else {
            m_pServices->StartServer(target.Name);
        }
        m_bRunning[flag] = m_pServices->IsServerActive(target.Name);
    }
    // For example, toggling component 2 while it runs stops the spooler, its flag reads false, and
    // the monitor stops too.
    if (flag == kSmsSpoolerFlag) {
        if (m_bRunning[flag]) {
            m_Monitor.StartMonitor();
        } else {
            m_Monitor.StopMonitor();
        }
    }
}

// Returning false tells the caller to keep the window open.
bool CMainFrameController::OnClose() {
    if (GetLoginState() == kLoginNobody) {
        return false;
    }
    CloseServices();
    return true;
}

void CMainFrameController::CloseServices() {
    StopServices();
    // Notices the plug-ins posted while stopping still reach the logs before the stop row.
    ProcessPosted();
    // Without log windows, only the services are stopped.
    if (m_pLogWindows) {
        m_pLogWindows->Close();
    }
}

// Post may be called from any thread. m_bDrainScheduled keeps it to one drain event per batch: a
// thousand posts made before the user-interface thread runs produce a single event. ProcessPosted
// clears the flag when it takes the batch.
void CMainFrameController::Post(MainWindowMessage message) {
    // The drain event is made and posted under the queue lock, and the receiver takes the same lock
    // before it looks at an event: Qt's own hand-over between threads is then not the only ordering.
    std::lock_guard lock(m_QueueLock);
    m_Queue.push_back(std::move(message));
    if (!m_bDrainScheduled) {
        m_bDrainScheduled = true;
        QCoreApplication::postEvent(&m_Receiver, new QEvent(kDrainEvent));
    }
}

// Taking the lock here pairs with Post, so the event is read only after the poster has released
// the lock. Events of other types go to QObject as usual.
bool CMainFrameController::DrainReceiver::event(QEvent* event) {
    bool isDrain = false;
    {
        std::lock_guard lock(m_Owner.m_QueueLock);
        isDrain = event->type() == kDrainEvent;
    }
    if (!isDrain) {
        return QObject::event(event);
    }
    // This call runs outside the lock, because ProcessPosted takes the lock itself.
    m_Owner.ProcessPosted();
    return true;
}

// Runs at once on the calling thread without passing through the queue, and always returns 0.
std::int64_t CMainFrameController::Send(MainWindowMessage message) {
    return Dispatch(message);
}

// Swapping under the lock lets posters keep queuing while the batch runs. A message posted during
// dispatch lands in the fresh queue and schedules a new drain, because the flag is already clear.
void CMainFrameController::ProcessPosted() {
    std::deque<MainWindowMessage> batch;
    {
        std::lock_guard lock(m_QueueLock);
        batch.swap(m_Queue);
        m_bDrainScheduled = false;
    }
    for (auto& message : batch) {
        Dispatch(message);
    }
}

std::int64_t CMainFrameController::Dispatch(MainWindowMessage& message) {
    // A missing text becomes an empty name for the handlers that take a name.
    const std::string name = message.Text.value_or("");
    switch (message.Id) {
        case WM_LOG_EVENT:
            // Ownership of the notice moves to the handler.
            OnLogEvent(std::move(message.Notice));
            break;
        case WM_RESTART_SPOOLER:
            OnRestartSpooler(name);
            break;
        case WM_RESTART_SERVER:
            OnRestartServer(name);
            break;
        case WM_SET_SERVER_THREADS:
            // Number is narrowed to 32 bits for thread counts and roles.
            OnSetServerThreadCount(name, static_cast<std::int32_t>(message.Number));
            break;
        case WM_SET_SPOOLER_THREADS:
            OnSetSpoolerThreadCount(name, static_cast<std::int32_t>(message.Number));
            break;
        case WM_LOGIN_RESULT:
            OnLoginResult(static_cast<std::int32_t>(message.Number), std::move(message.Text));
            break;
        // Unknown ids are dropped, and every id returns 0.
        default:
            break;
    }
    return 0;
}

// A null notice is ignored. The log windows see the notice before the listener, and both only
// borrow it.
void CMainFrameController::OnLogEvent(std::unique_ptr<EventNotice> notice) {
    if (!notice) {
        return;
    }
    if (m_pLogWindows) {
        m_pLogWindows->Show(*notice);
    }
    if (m_NoticeListener) {
        m_NoticeListener(*notice);
    }
}  // the notice is freed here

void CMainFrameController::OnRestartSpooler(const std::string& name) {
    // Only an active component is restarted, and a stopped one stays stopped. The running flags
    // are not touched.
    if (m_pServices && m_pServices->IsSpoolerActive(name)) {
        m_pServices->StopSpooler(name);
        m_pServices->StartSpooler(name);
    }
}

void CMainFrameController::OnRestartServer(const std::string& name) {
    if (m_pServices && m_pServices->IsServerActive(name)) {
        m_pServices->StopServer(name);
        m_pServices->StartServer(name);
    }
}

void CMainFrameController::OnSetSpoolerThreadCount(const std::string& name, std::int32_t count) {
    if (m_pServices) {
        m_pServices->SetSpoolerThreadCount(name, count);
    }
}

void CMainFrameController::OnSetServerThreadCount(const std::string& name, std::int32_t count) {
    if (m_pServices) {
        m_pServices->SetServerThreadCount(name, count);
    }
}

void CMainFrameController::OnLoginResult(std::int32_t role, std::optional<std::string> text) {
    // Any role other than nobody or user counts as administrator; for example, 5 becomes
    // kLoginAdministrator.
    SetLoginState(role == kLoginNobody ? kLoginNobody
                                       : (role == kLoginUser ? kLoginUser : kLoginAdministrator));
    // A missing text clears the stored login text.
    m_strLoginText = text.value_or("");
    // The listener receives the normalized role from the login state, not the raw number.
    if (m_LoginListener) {
        m_LoginListener(GetLoginState());
    }
}

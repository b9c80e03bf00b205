#include "common/main_window_port.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace {

// Posts hold the lock shared while they hand a message over; installation takes it exclusively, so a
// sink being replaced is never entered again once InstallMainWindowSink returned.
std::shared_mutex g_SinkLock;
std::atomic<MainWindowSink*> g_pSink{nullptr};

MainWindowMessage Named(std::uint32_t id, std::string name, std::int64_t number) {
    MainWindowMessage message;
    message.Id = id;
    message.Text = std::move(name);
    message.Number = number;
    return message;
}

}  // namespace

MainWindowMessage MainWindowMessage::LogEvent(std::unique_ptr<EventNotice> notice) {
    MainWindowMessage message;
    message.Id = WM_LOG_EVENT;
    message.Notice = std::move(notice);
    return message;
}

MainWindowMessage MainWindowMessage::RestartSpooler(std::string name) {
    return Named(WM_RESTART_SPOOLER, std::move(name), 0);
}

MainWindowMessage MainWindowMessage::RestartServer(std::string name) {
    return Named(WM_RESTART_SERVER, std::move(name), 0);
}

MainWindowMessage MainWindowMessage::SetServerThreads(std::string name, std::int64_t count) {
    return Named(WM_SET_SERVER_THREADS, std::move(name), count);
}

MainWindowMessage MainWindowMessage::SetSpoolerThreads(std::string name, std::int64_t count) {
    return Named(WM_SET_SPOOLER_THREADS, std::move(name), count);
}

MainWindowMessage MainWindowMessage::LoginResult(std::int64_t role, std::optional<std::string> text) {
    MainWindowMessage message;
    message.Id = WM_LOGIN_RESULT;
    message.Number = role;
    message.Text = std::move(text);
    return message;
}

MainWindowSink* InstallMainWindowSink(MainWindowSink* sink) {
    std::unique_lock lock(g_SinkLock);
    return g_pSink.exchange(sink);
}

bool PostMainWindowMessage(MainWindowMessage message) {
    std::shared_lock lock(g_SinkLock);
    MainWindowSink* sink = g_pSink.load();
    if (sink == nullptr) {
        return false;  // `message` frees its payload here
    }
    sink->Post(std::move(message));
    return true;
}

std::int64_t SendMainWindowMessage(MainWindowMessage message) {
    // Sends and installations both run on the user-interface thread, so the sink cannot change under
    // a send; no lock is held while the handler runs, which may take long (stopping a plug-in) while
    // other threads keep posting.
    MainWindowSink* sink = g_pSink.load();
    if (sink == nullptr) {
        return 0;
    }
    return sink->Send(std::move(message));
}

bool PostLogEvent(std::unique_ptr<EventNotice> notice) {
    if (!notice) {
        return false;
    }
    return PostMainWindowMessage(MainWindowMessage::LogEvent(std::move(notice)));
}

bool PostEventNotice(std::int32_t action, std::optional<std::string> info, std::int32_t log_type) {
    return PostLogEvent(MakeEventNotice(action, std::move(info), log_type));
}

ScopedMainWindowSink::ScopedMainWindowSink(MainWindowSink& sink)
    : m_pPrevious(InstallMainWindowSink(&sink)) {}

ScopedMainWindowSink::~ScopedMainWindowSink() {
    InstallMainWindowSink(m_pPrevious);
}

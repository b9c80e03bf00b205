/*
 * Runs the poll thread for the host. Start makes a fresh shared context carrying the receiver
 * factory, sets the process-wide g_bPolling flag and hands a CPollThread to its own thread. Stop
 * clears the flag, signals the context and waits for the thread's stop event. m_pContext holds the
 * context from a successful Start until Stop, and its presence is how Stop knows there is a thread
 * to wait for. GetThreadHandle reports the handle only while g_bPolling is set.
 */
#include "pollserver/poll_server.h"

#include <exception>

#include "common/debug_log.h"
#include "common/event_notice.h"
#include "common/main_window_port.h"
#include "pollserver/message_poller_factory.h"
#include "pollserver/polling_flag.h"
#include "pollserver/tolvarn_log.h"

// Set before the thread is created so the thread finds polling on from its first step; cleared on
// every failed start and at the beginning of Stop.
std::atomic<bool> g_bPolling{false};

namespace {

// Length of each wait slice in Stop before it logs that it is still waiting.
constexpr Milliseconds kStopLogSlice{30000};

}  // namespace

CPollServer::CPollServer() : CPollServer(PollerFactory(CreateMessagePoller)) {}

CPollServer::CPollServer(PollerFactory factory) : m_Factory(std::move(factory)) {}

CPollServer::~CPollServer() = default;

ThreadHandle CPollServer::Start() {
    try {
        auto context = std::make_shared<PollThreadContext>();
        context->Factory = m_Factory;
        g_bPolling.store(true);
        auto thread = std::make_unique<CPollThread>(context);
        // When the thread cannot be created, the flag is cleared again and the thread object is
        // destroyed when the unique_ptr leaves scope.
        if (!thread->CreateThread()) {
            g_bPolling.store(false);
            TolvarnDebugLog().Write("\n Poll thread could not be started");
            return ThreadHandle();
        }
        m_Thread = thread->Handle();
        thread.release();  // belongs to its thread now
        m_pContext = std::move(context);
        return m_Thread;
    } catch (const std::exception& error) {
        g_bPolling.store(false);
        TolvarnDebugLog().Write(std::string("\n Poll thread could not be started: ") + error.what());
        return ThreadHandle();
    }
}

void CPollServer::Stop() {
    g_bPolling.store(false);
    if (!m_pContext) {
        return;
    }
    // StopRequested is what the receiver's own waits end on (see the stop-signal test); the
    // StopEvent pointer is copied so the event stays alive for the whole wait.
    m_pContext->StopRequested.Set();
    const std::shared_ptr<Event> stopped = m_pContext->StopEvent;
    // WaitWithoutLimit repeats waits of kStopLogSlice; after each unfinished slice, the waited
    // duration is logged in whole seconds, e.g. 30000 ms as 30 s.
    WaitWithoutLimit([&stopped](Milliseconds slice) { return stopped->Wait(slice); },
                     [](Milliseconds waited) {
                         TolvarnDebugLog().Write("\n Still waiting for the poll thread to stop (" +
                                                 std::to_string(waited.count() / 1000) + " s)");
                     },
                     kStopLogSlice);
    // The context is dropped only after the thread has finished, so a second Stop returns early at
    // the null check.
    m_pContext.reset();
    PostEventNotice(kActionSMSPollingServerStopped, std::nullopt, LOG_SMS);
}

void CPollServer::SetThreadCount(std::int32_t /*count*/) {}

ThreadHandle CPollServer::GetThreadHandle() {
    return g_bPolling.load() ? m_Thread : ThreadHandle();
}

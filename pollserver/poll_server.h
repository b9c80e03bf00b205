// poll_server.h: the poll server object the host loads from Tolvarn: starts and stops the one poll
// thread that fetches incoming messages into the request spool.
#pragma once
#include <cstdint>
#include <memory>

#include "common/message_server.h"
#include "pollserver/poll_thread.h"

// Made by InitServer and owned by the host's server manager, which deletes it after Stop. Every call
// on the host's user-interface thread. Shares the poll thread's context with the thread; the thread
// object belongs to its thread. Not copyable.
class CPollServer final : public CMessageServer {
public:
    CPollServer();  // receivers from CreateMessagePoller
    explicit CPollServer(PollerFactory factory);
    ~CPollServer() override;  // neither stops nor waits (the host calls Stop first)

    // Starts the poll thread; an empty handle (and g_bPolling clear) when it could not be made.
    ThreadHandle Start() override;
    // Clears g_bPolling and waits, without a time limit, until the poll thread has finished; then
    // posts "Vantrell SMS Polling Server Stopped". Does nothing when no thread was started.
    void Stop() override;
    // The poll server always runs one thread; the count is ignored.
    void SetThreadCount(std::int32_t count) override;
    // The poll thread's handle while the server runs, else an empty handle.
    ThreadHandle GetThreadHandle() override;

private:
    PollerFactory m_Factory;
    std::shared_ptr<PollThreadContext> m_pContext;  // of the thread last started
    ThreadHandle m_Thread;
};

// poll_thread.h: the poll thread: connects to the receiver's source in cycles and turns every message
// fetched into a request file in the request spool and an event.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/wake_event.h"
#include "platform/worker_thread.h"
#include "pollserver/pollers/message_poller.h"

// Makes the receiver for a protocol name (CreateMessagePoller, or a scripted one in tests).
using PollerFactory =
    std::function<std::unique_ptr<CMessagePoller>(const std::string& protocol, std::string& why_none)>;

// Shared by the poll server and its thread (both hold it), so neither outlives what the other uses.
struct PollThreadContext {
    PollerFactory Factory;
    // Set by the thread as its very last act; the server's Stop waits for it.
    std::shared_ptr<Event> StopEvent = std::make_shared<Event>(Event::kAutoReset, false);
    // Set by Stop: ends the thread's pauses at once.
    WakeEvent StopRequested;
};

// Waits of the poll cycle (through the timing profile).
inline constexpr Milliseconds kPollPause{5000};     // between cycles
inline constexpr Milliseconds kMessagePause{5000};  // after each message
// Longest sender number kept; a message from a longer one is skipped with an error notice.
inline constexpr std::size_t kMaxMobileNumberChars = 20;

// The body of the poll thread (see the file comment); runs until g_bPolling is cleared, stores what
// the receiver still holds (FetchHeldMessage), then sets the stop event. `thread_id` goes into the
// start event. Returns the exit code 0.
int PollThreadProc(PollThreadContext& context, std::int64_t thread_id);

// Asks the receiver for one delivery status and, when it gives one, logs it and posts
// "SMS Message Sent" with "Message Delivered to ..." text. Nothing in the poll cycle calls it.
void OnFetchDeliveryReport(CMessagePoller& poller);

// The poll thread object: made by CPollServer::Start, deletes itself when the thread ends.
class CPollThread final : public WorkerThread {
public:
    explicit CPollThread(std::shared_ptr<PollThreadContext> context) : m_pContext(std::move(context)) {}

protected:
    int Run() override;

private:
    std::shared_ptr<PollThreadContext> m_pContext;
};

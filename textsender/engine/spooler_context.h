// spooler_context.h: what the text-message spooler shares with its sending threads, and the module's
// process-wide objects (debug log, modem send lock).
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/db/db_connection.h"
#include "platform/sync.h"
#include "platform/wake_event.h"
#include "textsender/engine/failure_episode.h"

class CDebugLog;
class CMessageFeeder;

// The library's debug log (module "Kestlebury"), opened on first use; lives until the library is
// unloaded. Safe from any thread.
CDebugLog& KestleburyLog();
// Serialises single-number sends on modem channels across every sending thread of the process.
std::mutex& ModemSendLock();

// Made by the spooler's Initialize and shared (std::shared_ptr) with every sending thread it starts,
// so it lives until the last of them is gone. The spooler thread closes the database only after every
// sending thread has been joined. The database connection serialises its own statements (one mutex
// per connection), so the threads may share it.
struct SpoolerContext {
    std::shared_ptr<std::timed_mutex> CountMutex;  // guards InFlight and the all-done reset
    std::shared_ptr<Event> AllDone;                // set whenever InFlight falls to 0
    std::shared_ptr<CountingSemaphore> Semaphore;  // one unit per message handed over
    int InFlight = 0;                              // guarded by *CountMutex
    DbConnection Database;                         // may stay unconnected
    int SMSLimit = 0;                              // read-only once the threads run
    CDebugLog* Log = nullptr;                      // borrowed; may be null
    // Set by the spooler when it stops: every wait of a sending thread on its peer ends early, and
    // files not yet taken stay where they are. Never null.
    std::shared_ptr<WakeEvent> Stopping = std::make_shared<WakeEvent>();
    // Tests may supply the channel instead of the protocol table; empty in production.
    std::function<std::unique_ptr<CMessageFeeder>()> MakeFeeder;
    // The channel's connect and login failures, and a protocol that names no channel: one event and
    // one administrator notification per episode (channel_failure_report.h).
    FailureEpisode ChannelFailures;
    FailureEpisode MissingChannel;

    // One more message (or starting thread) in flight: count up, clear the all-done event.
    void CountUp();
    // One finished: count down, never below 0; the all-done event is set at 0.
    void CountDown();
    // The connection when it is open, else null.
    DbConnection* Db();
    void Write(const std::string& text) const;
};

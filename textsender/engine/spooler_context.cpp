/*
 * Provides the module's debug log, opened once on first use, and its process-wide modem send lock.
 * It also keeps the context's in-flight count, which resets the all-done event whenever work is
 * counted and sets it once the count returns to zero.
 */
#include "textsender/engine/spooler_context.h"

#include "common/debug_log.h"
#include "common/registry_layout.h"

CDebugLog& KestleburyLog() {
    // Closed when the library is unloaded; every thread that writes to it has ended by then.
    static CDebugLog log;
    static std::once_flag opened;
    // call_once makes concurrent first callers open the log only once; every later caller gets the
    // already opened object.
    std::call_once(opened, [] { log.Open(RegistryLayout::kRoot, RegistryLayout::DebugLogs::kKestlebury); });
    return log;
}

std::mutex& ModemSendLock() {
    static std::mutex lock;
    return lock;
}

void SpoolerContext::CountUp() {
    std::lock_guard<std::timed_mutex> guard(*CountMutex);
    ++InFlight;
    if (AllDone) {
        AllDone->Reset();
    }
}

void SpoolerContext::CountDown() {
    std::lock_guard<std::timed_mutex> guard(*CountMutex);
    --InFlight;
    // An unmatched CountDown clamps the count at 0 rather than -1, so the next CountUp gives 1 and
    // resets the event again.
    if (InFlight <= 0) {
        InFlight = 0;
        if (AllDone) {
            AllDone->Set();
        }
    }
}

DbConnection* SpoolerContext::Db() {
    return Database.IsConnected() ? &Database : nullptr;
}

void SpoolerContext::Write(const std::string& text) const {
    if (Log != nullptr) {
        Log->Write(text);
    }
}

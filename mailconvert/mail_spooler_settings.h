// mail_spooler_settings.h: what the mail spooler reads from the registry at each start, and the
// state its workers share with it.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sync.h"

class CDebugLog;
class MailDatabase;
class MailRetryMemory;

// The settings of one start of the mail spooler. Written once before any worker starts, read-only
// afterwards.
struct MailSpoolerSettings {
    // Every accepted mail domain in lower case, each enclosed in "~": "~example.com~~mail.test~".
    std::string Domains;
    std::int32_t RepeatCount = 0;
    std::int32_t RepeatPeriod = 0;  // seconds
    bool ContentFiltering = false;
    bool Blocking = false;

    // True when `domain` (any case) is one of Domains.
    bool AcceptsDomain(const std::string& domain) const;

    // Reads the Domains list and System\Filter below the configuration root. When System\Filter does
    // not open, the repeat values of an earlier read in this process stay and both switches are off.
    static MailSpoolerSettings Read();
};

// Made by the mail spooler at each start and held by it and by every worker it started, so a worker
// that ends after the spooler object is gone still finds what it releases. Any thread.
struct MailWorkerShared {
    MailSpoolerSettings Settings;              // read-only once workers run
    MailDatabase* Database = nullptr;          // borrowed: lives as long as the module
    CDebugLog* Log = nullptr;                  // borrowed: lives as long as the module
    MailRetryMemory* Retries = nullptr;        // borrowed: lives as long as the module
    std::shared_ptr<CountingSemaphore> Slots;  // one unit per running worker
    std::shared_ptr<std::timed_mutex> CountMutex;
    std::shared_ptr<Event> AllDone;  // set while no worker runs
    std::int32_t InFlight = 0;       // guarded by CountMutex

    // Under CountMutex: one more worker, and the all-done event reset, unless `stopping` (guarded by
    // CountMutex too) is set; false then.
    bool CountIn(const bool& stopping);
    // Under CountMutex: one worker less (never below 0); the all-done event is set at 0.
    void CountOut();
};

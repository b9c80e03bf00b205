// mail_retry_memory.h: what the passes over a mail that stayed in the mail spool folder have already
// done, so that a later pass finishes the mail without logging, notifying or counting anything twice.
#pragma once
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The side effects of the passes over one mail so far. A fresh record means a first pass. Filled in by
// the mail's conversion on its worker's thread; between passes it rests in MailRetryMemory.
struct MailPassRecord {
    int Passes = 0;  // earlier passes that left the mail in the folder

    bool RequestLogged = false;  // the request row was written (or tried): reuse RequestId
    std::string RequestId;
    bool RecipientsTaken = false;           // the numbers were checked and their rows written
    std::vector<std::string> Destinations;  // the accepted numbers, logged as queued
    std::string Disabled;                   // numbers refused by the subscriber check, each + " "
    std::string Unregistered;
    std::vector<int> Notified;         // notification codes written to the sender
    std::vector<std::string> Counted;  // texts the repeat filter counted and let pass
    bool SevereErrorPosted = false;    // the host has been told the text could not be written

    bool HasNotified(int code) const;
    bool HasCounted(const std::string& text) const;
};

// The records of the mails that are waiting for a later pass, keyed by the mail file's path and checked
// against what the file holds (sender, recipient limit, extra text and body length), so a new mail that
// reuses a name never inherits an old one's record. Records of files that left the folder are dropped.
// Lives as long as the plug-in module, across restarts of the spooler; workers of any thread use it.
// Not copyable.
class MailRetryMemory {
public:
    MailRetryMemory() = default;
    MailRetryMemory(const MailRetryMemory&) = delete;
    MailRetryMemory& operator=(const MailRetryMemory&) = delete;

    // Takes the record of the mail at `path` out of the memory: the one an earlier pass kept for the same
    // `fingerprint`, or a fresh record.
    MailPassRecord Take(const std::string& path, const std::string& fingerprint);
    // Keeps `record` for the next pass over the mail at `path`.
    void Keep(const std::string& path, const std::string& fingerprint, MailPassRecord record);
    std::size_t Size() const;

private:
    struct Entry {
        std::string Fingerprint;
        MailPassRecord Record;
    };

    mutable std::mutex m_Lock;
    std::map<std::string, Entry> m_Entries;  // guarded by m_Lock
};

// The memory of this module, shared by every start of its spooler: a restart must not log, notify or
// count a waiting mail again. Made on first use, never replaced.
MailRetryMemory& ModuleRetryMemory();

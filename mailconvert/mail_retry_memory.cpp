/*
 * Holds one pass record per waiting mail path in a mutex-guarded map, each tagged with its mail's
 * fingerprint. Take removes the entry and returns the record only when the fingerprint matches.
 * Keep sweeps out the entries of vanished files before storing. ModuleRetryMemory supplies one
 * shared instance.
 */
#include "mailconvert/mail_retry_memory.h"

#include <algorithm>
#include <utility>

#include "platform/spool_file_ops.h"

bool MailPassRecord::HasNotified(int code) const {
    return std::find(Notified.begin(), Notified.end(), code) != Notified.end();
}

bool MailPassRecord::HasCounted(const std::string& text) const {
    return std::find(Counted.begin(), Counted.end(), text) != Counted.end();
}

MailPassRecord MailRetryMemory::Take(const std::string& path, const std::string& fingerprint) {
    std::lock_guard<std::mutex> guard(m_Lock);
    const auto found = m_Entries.find(path);
    if (found == m_Entries.end()) {
        return MailPassRecord();
    }
    Entry entry = std::move(found->second);
    m_Entries.erase(found);
    // The entry is erased even when the fingerprint differs, so a new mail that reuses the name
    // starts fresh and the stale record never comes back.
    return entry.Fingerprint == fingerprint ? std::move(entry.Record) : MailPassRecord();
}

void MailRetryMemory::Keep(const std::string& path, const std::string& fingerprint, MailPassRecord record) {
    std::lock_guard<std::mutex> guard(m_Lock);
    // A mail that left the folder by other hands will not be offered again.
    for (auto it = m_Entries.begin(); it != m_Entries.end();) {
        it = FileSize(it->first) < 0 ? m_Entries.erase(it) : std::next(it);
    }
    m_Entries[path] = Entry{fingerprint, std::move(record)};
}

std::size_t MailRetryMemory::Size() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Entries.size();
}

MailRetryMemory& ModuleRetryMemory() {
    static MailRetryMemory memory;
    return memory;
}

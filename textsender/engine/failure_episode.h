// failure_episode.h: one report per episode of the same channel failure, and one per new reason in it.
//
// A channel that cannot connect or log in is tried again for every waiting message and by every
// sending thread; the operator and the administrator hear of the failure once: when it first
// happens, again when it fails in another way (another notification code) or for a reason not yet
// told in the episode, and again after the channel opened or a send succeeded. Reasons that differ
// only in a figure that counts or times (a port, a time) are the same reason; another status or error
// code is another reason (told_reasons.h).
#pragma once
#include <cstddef>
#include <mutex>
#include <string>

#include "common/told_reasons.h"

// Owned by the spooler's shared context, one per channel; safe from every sending thread.
class FailureEpisode {
public:
    // A failure with `code` (a notification code) for `reason` (the text the operator reads). True when
    // it begins an episode or brings a reason not yet told in it, so the caller notifies; false for a
    // repeat, whose count since the last notification is then in `repeats`.
    bool Failed(int code, const std::string& reason, std::size_t& repeats);
    // The channel opened or a send succeeded: the episode is over, and the next failure is notified
    // again.
    void Succeeded();

private:
    std::mutex m_Lock;
    int m_nCode = 0;             // guarded by m_Lock; 0 outside an episode
    ToldReasons m_Told;          // guarded by m_Lock
    std::size_t m_nRepeats = 0;  // guarded by m_Lock
};

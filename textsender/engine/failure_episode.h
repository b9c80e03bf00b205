// failure_episode.h: one report per episode of the same channel failure.
//
// A channel that cannot connect or log in is tried again for every waiting message and by every
// sending thread; the operator and the administrator hear of the failure once: when it first
// happens, and again only after the channel opened or a send succeeded, or the failure changed.
#pragma once
#include <cstddef>
#include <mutex>

// Owned by the spooler's shared context, one per channel; safe from every sending thread.
class FailureEpisode {
public:
    // A failure with `code` (a notification code). True when it begins an episode, so the caller
    // notifies; false for a repeat, whose count since the notification is then in `repeats`.
    bool Failed(int code, std::size_t& repeats);
    // The channel opened or a send succeeded: the episode is over, and the next failure is notified
    // again.
    void Succeeded();

private:
    std::mutex m_Lock;
    int m_nCode = 0;             // guarded by m_Lock; 0 outside an episode
    std::size_t m_nRepeats = 0;  // guarded by m_Lock
};

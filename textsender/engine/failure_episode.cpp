/*
 * Keeps one channel's failure episode under m_Lock: a new code forgets the reasons told, a newly
 * told reason restarts the repeat count, and Succeeded clears all three fields.
 */
#include "textsender/engine/failure_episode.h"

bool FailureEpisode::Failed(int code, const std::string& reason, std::size_t& repeats) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (code != m_nCode) {
        m_nCode = code;
        m_Told.Clear();
    }
    if (m_Told.Tell(reason)) {
        m_nRepeats = 0;
        repeats = 0;
        return true;
    }
    repeats = ++m_nRepeats;
    return false;
}

void FailureEpisode::Succeeded() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_nCode = 0;
    m_Told.Clear();
    m_nRepeats = 0;
}

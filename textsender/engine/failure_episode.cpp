#include "textsender/engine/failure_episode.h"

bool FailureEpisode::Failed(int code, std::size_t& repeats) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (code != m_nCode) {
        m_nCode = code;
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
    m_nRepeats = 0;
}

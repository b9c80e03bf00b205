/*
 * Keeps a flag under a mutex; Set raises it and notifies the condition variable, so a Wait
 * sleeping on that variable returns true at once.
 */
#include "platform/wake_event.h"

void WakeEvent::Set() {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bSet = true;
    }
    m_Changed.notify_all();
}

void WakeEvent::Reset() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_bSet = false;
}

bool WakeEvent::IsSet() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_bSet;
}

bool WakeEvent::Wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(m_Lock);
    // A zero or negative limit only reads the flag and never sleeps.
    if (limit <= std::chrono::milliseconds::zero()) {
        return m_bSet;
    }
    return m_Changed.wait_for(guard, limit, [this] { return m_bSet; });
}

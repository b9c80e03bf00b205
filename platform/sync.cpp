#include "platform/sync.h"

#include <algorithm>
#include <map>

Event::Event(ResetMode mode, bool initially_set) : m_Mode(mode), m_bSet(initially_set) {}

void Event::Set() {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bSet = true;
    }
    if (m_Mode == kAutoReset) {
        m_Changed.notify_one();
    } else {
        m_Changed.notify_all();
    }
}

void Event::Reset() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_bSet = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_bSet;
}

bool Event::Wait(Milliseconds limit) {
    std::unique_lock<std::mutex> guard(m_Lock);
    bool set =
        limit <= Milliseconds::zero() ? m_bSet : m_Changed.wait_for(guard, limit, [this] { return m_bSet; });
    if (set && m_Mode == kAutoReset) {
        m_bSet = false;
    }
    return set;
}

CountingSemaphore::CountingSemaphore(long initial, long maximum)
    : m_nMaximum(std::max(maximum, 1L)), m_nCount(std::clamp(initial, 0L, std::max(maximum, 1L))) {}

bool CountingSemaphore::Wait(Milliseconds limit) {
    std::unique_lock<std::mutex> guard(m_Lock);
    bool available = limit <= Milliseconds::zero()
                         ? m_nCount > 0
                         : m_Changed.wait_for(guard, limit, [this] { return m_nCount > 0; });
    if (available) {
        --m_nCount;
    }
    return available;
}

bool CountingSemaphore::Release(long count, long* previous, int* error) {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (count < 1 || count > m_nMaximum - m_nCount) {
            if (error != nullptr) {
                *error = count < 1 ? kErrorInvalidParameter : kErrorTooManyPosts;
            }
            return false;
        }
        if (previous != nullptr) {
            *previous = m_nCount;
        }
        m_nCount += count;
    }
    m_Changed.notify_all();
    return true;
}

long CountingSemaphore::Count() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_nCount;
}

std::shared_ptr<CountingSemaphore> OpenNamedSemaphore(const std::string& name, long initial, long maximum,
                                                      bool* created) {
    if (name.empty()) {
        if (created != nullptr) {
            *created = true;
        }
        return std::make_shared<CountingSemaphore>(initial, maximum);
    }
    // Never destroyed: semaphores may be opened from threads that outlive static destruction.
    static std::mutex* lock = new std::mutex;
    static auto* registry = new std::map<std::string, std::weak_ptr<CountingSemaphore>>;
    std::lock_guard<std::mutex> guard(*lock);
    for (auto it = registry->begin(); it != registry->end();) {
        it = it->second.expired() ? registry->erase(it) : std::next(it);
    }
    if (auto found = (*registry)[name].lock()) {
        if (created != nullptr) {
            *created = false;
        }
        return found;
    }
    auto made = std::make_shared<CountingSemaphore>(initial, maximum);
    (*registry)[name] = made;
    if (created != nullptr) {
        *created = true;
    }
    return made;
}

void WaitWithoutLimit(const std::function<bool(Milliseconds)>& wait,
                      const std::function<void(Milliseconds)>& still_waiting, Milliseconds slice) {
    if (slice <= Milliseconds::zero()) {
        slice = Milliseconds(1);
    }
    Milliseconds total{0};
    while (!wait(slice)) {
        total += slice;
        if (still_waiting) {
            still_waiting(total);
        }
    }
}

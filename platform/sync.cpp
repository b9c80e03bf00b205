/*
 * Implements process-local events, counting semaphores, and a registry that finds semaphores by
 * name. An Event is a flag under a mutex with a condition variable. A CountingSemaphore keeps its
 * units in an atomic word used directly as a futex, and counts its sleepers so that Release makes
 * a system call only when someone sleeps. OpenNamedSemaphore hands out shared semaphores from a
 * static map of weak pointers.
 */
#include "platform/sync.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>

Event::Event(ResetMode mode, bool initially_set) : m_Mode(mode), m_bSet(initially_set) {}

void Event::Set() {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bSet = true;
    }
    // The flag is changed under the lock and the waiters are woken after the lock is released; an
    // auto-reset event wakes only one, because the first successful wait clears the flag again.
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
    // The predicate form checks the flag again after each wake-up, so a spurious wake, or a signal
    // already taken by another auto-reset waiter, does not count.
    bool set =
        limit <= Milliseconds::zero() ? m_bSet : m_Changed.wait_for(guard, limit, [this] { return m_bSet; });
    if (set && m_Mode == kAutoReset) {
        m_bSet = false;
    }
    return set;
}

namespace {

static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::int32_t) &&
                  std::atomic<std::int32_t>::is_always_lock_free,
              "the semaphore's count must be usable as a futex word");

// Keeps the maximum within what the 32-bit count can hold: 0 becomes 1, and 5000000000 becomes the
// largest int32 value.
long ClampMaximum(long maximum) {
    return std::clamp(maximum, 1L, static_cast<long>(std::numeric_limits<std::int32_t>::max()));
}

int* FutexWord(std::atomic<std::int32_t>& word) {
    return reinterpret_cast<int*>(&word);
}

}  // namespace

// m_nMaximum is declared before m_nCount, so it is already clamped when the initial count is
// clamped against it; for example, initial 5 with maximum 2 starts at 2.
CountingSemaphore::CountingSemaphore(long initial, long maximum)
    : m_nMaximum(ClampMaximum(maximum)),
      m_nCount(static_cast<std::int32_t>(std::clamp(initial, 0L, m_nMaximum))) {}

bool CountingSemaphore::Wait(Milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // A unit that is there is always taken, also when the time ran out meanwhile.
        std::int32_t count = m_nCount.load();
        while (count > 0) {
            // When compare_exchange_weak fails it reloads `count`, so the loop retries with the
            // current value until it takes a unit or finds none.
            if (m_nCount.compare_exchange_weak(count, count - 1)) {
                return true;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
        if (limit <= Milliseconds::zero() || left.count() <= 0) {
            return false;
        }
        timespec timeout{};
        timeout.tv_sec = static_cast<time_t>(left.count() / 1000000000);
        timeout.tv_nsec = static_cast<long>(left.count() % 1000000000);
        // Counted before the sleep, so a release after the look above either sees this waiter and
        // wakes it, or changed the count first, and then the futex does not sleep at all.
        m_nSleepers.fetch_add(1);
        ::syscall(SYS_futex, FutexWord(m_nCount), FUTEX_WAIT_PRIVATE, 0, &timeout, nullptr, 0);
        m_nSleepers.fetch_sub(1);
    }
}

bool CountingSemaphore::Release(long count, long* previous, int* error) {
    if (count < 1) {
        if (error != nullptr) {
            *error = kErrorInvalidParameter;
        }
        return false;
    }
    std::int32_t current = m_nCount.load();
    do {
        // Written as a subtraction so that current + count cannot overflow: with maximum 2 and
        // current 1, releasing 2 gives 2 > 1 and is refused.
        if (count > m_nMaximum - current) {
            if (error != nullptr) {
                *error = kErrorTooManyPosts;
            }
            return false;
        }
    } while (!m_nCount.compare_exchange_weak(current, static_cast<std::int32_t>(current + count)));
    if (previous != nullptr) {
        *previous = current;
    }
    // Wakes at most as many sleepers as units were given; each woken waiter still has to win a
    // unit in its own loop.
    if (m_nSleepers.load() > 0) {
        ::syscall(SYS_futex, FutexWord(m_nCount), FUTEX_WAKE_PRIVATE, static_cast<int>(count), nullptr,
                  nullptr, 0);
    }
    return true;
}

long CountingSemaphore::Count() const {
    return m_nCount.load();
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
    // Expired entries are dropped on each open, so names whose last holder let go do not pile up.
    for (auto it = registry->begin(); it != registry->end();) {
        it = it->second.expired() ? registry->erase(it) : std::next(it);
    }
    // For a new name, operator[] adds an empty weak pointer whose lock() is null; that same entry
    // is then filled below.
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
    // With a zero slice each wait would only try, and the reported total would never grow.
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

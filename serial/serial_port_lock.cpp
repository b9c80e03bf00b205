// serial_port_lock.cpp: the port lock shared by threads and processes.
#include "serial/serial_port_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/format.h"
#include "platform/instance_home.h"
#include "platform/sync.h"
#include "platform/system_error.h"
#include "platform/timing_profile.h"
#include "serial/quenbridge_log.h"

namespace {

constexpr const char* kLockName = "SerialPortAccessLock";
// Each wait for this process's lock lasts at most one slice, so a wait without a limit logs once
// per slice; the flock loop logs on the same period.
constexpr Milliseconds kLogSlice{30000};  // how often a long wait is logged
constexpr Milliseconds kFileRetry{10};    // between tries of the flock
constexpr mode_t kRunFolderMode = 0750;
constexpr mode_t kLockFileMode = 0600;

using SteadyClock = std::chrono::steady_clock;

}  // namespace

// Every object opens the semaphore by the same name, so two objects of one process exclude each
// other.
SerialPortLock::SerialPortLock() : m_Semaphore(OpenNamedSemaphore(kLockName, 1, 1)) {}

// Taken so the descriptor is not closed while another thread's Release is using it.
SerialPortLock::~SerialPortLock() {
    std::lock_guard<std::mutex> lock(m_FileLock);
    if (m_nFile >= 0) {
        ::close(m_nFile);
    }
}

std::string SerialPortLock::LockFilePath() {
    return InstancePath(std::string("run/") + kLockName + ".lock");
}

// Opens the lock file once and keeps it for the object's life; called with m_FileLock held.
// O_NOFOLLOW and the regular-file check refuse a link or special file at the path. The modes are
// set again because mkdir and open apply the umask.
bool SerialPortLock::OpenLockFile() {
    if (m_nFile >= 0) {
        return true;
    }
    const std::string folder = InstancePath("run");
    if (::mkdir(folder.c_str(), kRunFolderMode) == 0) {
        ::chmod(folder.c_str(), kRunFolderMode);
    }
    const std::string path = LockFilePath();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kLockFileMode);
    if (fd < 0) {
        QuenbridgeLog().Write("\n Lock - cannot open " + path + ": " + SystemErrorText(errno));
        return false;
    }
    struct stat file {};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
        QuenbridgeLog().Write("\n Lock - " + path + " is not a regular file");
        ::close(fd);
        return false;
    }
    ::fchmod(fd, kLockFileMode);
    m_nFile = fd;
    return true;
}

// Both parts share one deadline. A limit of 0 still tries each part once: the semaphore wait gets
// a span of 0, and the flock is tried before the time is checked. With kInfinite, `end` goes
// unused and each semaphore wait lasts one slice.
bool SerialPortLock::Acquire(std::uint32_t timeout_ms) {
    const bool limited = timeout_ms != kInfinite;
    const auto start = SteadyClock::now();
    const auto end = start + Milliseconds(limited ? timeout_ms : 0);
    const Milliseconds slice = Timing(kLogSlice);
    auto left = [&] {
        return std::max(Milliseconds(0), std::chrono::duration_cast<Milliseconds>(end - SteadyClock::now()));
    };
    auto waited = [&] { return std::chrono::duration_cast<Milliseconds>(SteadyClock::now() - start); };
    auto still_waiting = [&](const char* part) {
        QuenbridgeLog().Write(Format("\n Lock - still waiting for %s (%s), %lld ms", kLockName, part,
                                     static_cast<long long>(waited().count())));
    };

    // First the lock of this process, then the one between processes.
    for (;;) {
        const Milliseconds span = limited ? std::min(slice, left()) : slice;
        if (m_Semaphore->Wait(span)) {
            break;
        }
        if (limited && left().count() == 0) {
            return false;
        }
        still_waiting("this process");
    }

    std::lock_guard<std::mutex> lock(m_FileLock);
    if (!OpenLockFile()) {
        // Without this the semaphore stays taken and every later Acquire in the process waits.
        m_Semaphore->Release();
        return false;
    }
    auto next_log = SteadyClock::now() + slice;
    for (;;) {
        // Polled without blocking every kFileRetry, because a blocking flock could not end at the
        // deadline.
        if (::flock(m_nFile, LOCK_EX | LOCK_NB) == 0) {
            m_bHeld = true;
            return true;
        }
        // An interrupted try is retried like a busy lock.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            QuenbridgeLog().Write("\n Lock - flock failed: " + SystemErrorText(errno));
            m_Semaphore->Release();
            return false;
        }
        if (limited && left().count() == 0) {
            m_Semaphore->Release();
            return false;
        }
        std::this_thread::sleep_for(limited ? std::min(kFileRetry, left()) : kFileRetry);
        if (SteadyClock::now() >= next_log) {
            still_waiting("another process");
            next_log = SteadyClock::now() + slice;
        }
    }
}

// The flock is dropped before the semaphore is given back, so the next thread of this process to
// get the semaphore finds the flock freed. The m_bHeld check stops a second Release from raising
// the semaphore again.
void SerialPortLock::Release() {
    std::lock_guard<std::mutex> lock(m_FileLock);
    if (!m_bHeld) {
        return;
    }
    ::flock(m_nFile, LOCK_UN);
    m_bHeld = false;
    m_Semaphore->Release();
}

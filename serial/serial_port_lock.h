// serial_port_lock.h: "SerialPortAccessLock", the lock every modem channel of every gateway process
// of one instance holds around its exchanges with the modem.
//
// Two parts: a binary lock inside the process (the named semaphore, shared by every object of the
// process) and an flock on $VANTRELL_HOME/run/SerialPortAccessLock.lock between processes. The
// kernel drops the flock when its holder dies, so a crashed process never keeps the port locked.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CountingSemaphore;

// Owned by the serial library object. Acquire and Release may come from different threads (a
// semaphore, not a mutex); it is not re-entrant. Owns its lock file. Not copyable.
class SerialPortLock {
public:
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

    SerialPortLock();
    ~SerialPortLock();  // closes the lock file (which releases the flock if still held)
    SerialPortLock(const SerialPortLock&) = delete;
    SerialPortLock& operator=(const SerialPortLock&) = delete;

    // True once both parts are held; false when `timeout_ms` ran out or the lock file cannot be
    // opened. Waits without a limit for kInfinite, in slices, logging each slice that ran out.
    bool Acquire(std::uint32_t timeout_ms);
    // Gives both parts back; nothing happens when the lock is not held.
    void Release();

    // "<home>/run/SerialPortAccessLock.lock"
    static std::string LockFilePath();

private:
    bool OpenLockFile();

    std::shared_ptr<CountingSemaphore> m_Semaphore;
    std::mutex m_FileLock;  // guards m_nFile and m_bHeld
    int m_nFile = -1;
    bool m_bHeld = false;
};

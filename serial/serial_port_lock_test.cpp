#include "serial/serial_port_lock.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "testing/support/temp_home.h"

namespace {

// A child process that takes the lock (a lock object of its own) and then waits to be killed. The
// parent learns through a pipe that the child holds it.
pid_t StartHolder() {
    int fds[2];
    if (::pipe(fds) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        SerialPortLock lock;
        const char held = lock.Acquire(SerialPortLock::kInfinite) ? 'L' : 'F';
        [[maybe_unused]] ssize_t n = ::write(fds[1], &held, 1);
        for (;;) {
            ::pause();
        }
    }
    ::close(fds[1]);
    char held = 0;
    const bool ok = child > 0 && ::read(fds[0], &held, 1) == 1 && held == 'L';
    ::close(fds[0]);
    if (!ok && child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// A child process that tries the lock for `timeout_ms`: exit code 0 when it got it, 1 when not.
int TryInChild(std::uint32_t timeout_ms) {
    const pid_t child = ::fork();
    if (child == 0) {
        SerialPortLock lock;
        ::_exit(lock.Acquire(timeout_ms) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SerialPortLockTest, ThreadsOfOneProcessTakeTurns) {
    TempHome home;
    SerialPortLock first;
    SerialPortLock second;  // another object of the same process shares the lock
    ASSERT_TRUE(first.Acquire(SerialPortLock::kInfinite));
    EXPECT_FALSE(second.Acquire(20));
    std::thread releaser([&] { first.Release(); });  // a semaphore: any thread may give it back
    releaser.join();
    EXPECT_TRUE(second.Acquire(1000));
    second.Release();
    second.Release();  // not held: nothing happens
    EXPECT_TRUE(first.Acquire(0));
    first.Release();

    struct stat file {};
    ASSERT_EQ(::stat(SerialPortLock::LockFilePath().c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
}

TEST(SerialPortLockTest, ProcessesContendAndOneHoldsItAtATime) {
    TempHome home;
    SerialPortLock lock;
    ASSERT_TRUE(lock.Acquire(SerialPortLock::kInfinite));
    EXPECT_EQ(TryInChild(50), 1);
    lock.Release();
    EXPECT_EQ(TryInChild(1000), 0);
}

TEST(SerialPortLockTest, HolderKilledWithSigkillReleasesTheLock) {
    TempHome home;
    const pid_t holder = StartHolder();
    ASSERT_GT(holder, 0);
    SerialPortLock lock;
    EXPECT_FALSE(lock.Acquire(50));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(lock.Acquire(5000));
    lock.Release();
}

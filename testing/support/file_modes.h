// file_modes.h: for tests of what modes files are made with: a umask set for a scope, and the mode a
// path has.
#pragma once
#include <sys/types.h>

#include <string>

// Sets the process's umask for its own life and puts the old one back. Owned by one test on the test's
// thread (the umask is process-wide). Not copyable.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_Old;
};

// The permission bits (with set-id and sticky bits) of `path` itself, not of what a link names; 0 when
// it cannot be read.
mode_t ModeOf(const std::string& path);

/*
 * Swaps the umask in the constructor and restores it in the destructor; ModeOf masks lstat's mode
 * to 07777.
 */
#include "testing/support/file_modes.h"

#include <sys/stat.h>

ScopedUmask::ScopedUmask(mode_t mask) : m_Old(::umask(mask)) {}

ScopedUmask::~ScopedUmask() {
    ::umask(m_Old);
}

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

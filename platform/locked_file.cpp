#include "platform/locked_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/spool_file_ops.h"

namespace {

constexpr mode_t kSpoolFileMode = 0660;
// Tries of CreateTemp before it gives up. Each try that meets a taken name jumps to a random point of
// the 32-bit space, so even a folder of a million files almost never needs a second try.
constexpr int kCreateTries = 1000;

// The next unique number: one after the last one this process made, so the files of one writer list
// in the order they were made; 0 is never used.
std::atomic<std::uint32_t>& NextUnique() {
    static std::atomic<std::uint32_t> next{arc4random()};
    return next;
}

std::uint32_t TakeUnique() {
    std::uint32_t unique = NextUnique().fetch_add(1, std::memory_order_relaxed);
    while (unique == 0) {
        unique = NextUnique().fetch_add(1, std::memory_order_relaxed);
    }
    return unique;
}

// The name was taken (another writer, an earlier run): carry on from a fresh random point rather than
// stepping through what may be a long run of taken names.
void JumpUnique() {
    NextUnique().store(arc4random(), std::memory_order_relaxed);
}

}  // namespace

LockedFile::~LockedFile() {
    Close();
}

LockedFile::LockedFile(LockedFile&& other) noexcept
    : m_nFd(std::exchange(other.m_nFd, -1)),
      m_strPath(std::move(other.m_strPath)),
      m_nLastError(other.m_nLastError),
      m_nDevice(other.m_nDevice),
      m_nInode(other.m_nInode),
      m_nMode(other.m_nMode),
      m_nSizeAtOpen(other.m_nSizeAtOpen) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
    if (this != &other) {
        Close();
        m_nFd = std::exchange(other.m_nFd, -1);
        m_strPath = std::move(other.m_strPath);
        m_nLastError = other.m_nLastError;
        m_nDevice = other.m_nDevice;
        m_nInode = other.m_nInode;
        m_nMode = other.m_nMode;
        m_nSizeAtOpen = other.m_nSizeAtOpen;
    }
    return *this;
}

SpoolFileResult LockedFile::CreateTemp(const std::string& folder, const std::string& prefix,
                                       const std::string& suffix) {
    Close();
    for (int attempt = 0; attempt < kCreateTries; ++attempt) {
        std::string path = PathJoin(folder, Format("%s%X%s", prefix.c_str(), TakeUnique(), suffix.c_str()));
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kSpoolFileMode);
        if (fd < 0) {
            if (errno == EEXIST) {
                JumpUnique();
                continue;
            }
            m_nLastError = errno;
            return SpoolFileResult::kFailed;
        }
        m_nFd = fd;
        m_strPath = path;
        // The mode given to open is cut by the umask; the spool's readers need exactly this one.
        if (!NoteStatus() || ((m_nMode & 07777) != kSpoolFileMode && fchmod(fd, kSpoolFileMode) != 0)) {
            m_nLastError = errno;
            ::unlink(path.c_str());
            Close();
            return SpoolFileResult::kFailed;
        }
        // Between the create and the lock another party may have taken the empty file (and moved or
        // deleted it): leave that file to it and take the next name.
        if (LockAndCheck() == SpoolFileResult::kDone) {
            return SpoolFileResult::kDone;
        }
        Close();
    }
    m_nLastError = EEXIST;
    return SpoolFileResult::kFailed;
}

SpoolFileResult LockedFile::Open(const std::string& path, int flags) {
    Close();
    // O_NOFOLLOW: a link in a spool folder is refused, never followed to a file elsewhere.
    // O_NONBLOCK: a pipe put there must not hang the open; it is refused below like any non-file.
    const int open_flags = (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ActiveFileSystem().Open(path, open_flags);
    if (fd < 0) {
        m_nLastError = errno;
        switch (errno) {
            case ENOENT:
                return SpoolFileResult::kMissing;
            case ELOOP:   // a symbolic link
            case EISDIR:  // a folder opened for writing
            case ENXIO:   // a socket, or a pipe opened for writing with no reader
                return SpoolFileResult::kNotRegular;
            default:
                return SpoolFileResult::kFailed;
        }
    }
    m_nFd = fd;
    m_strPath = path;
    SpoolFileResult result = SpoolFileResult::kDone;
    if (!NoteStatus()) {
        result = SpoolFileResult::kFailed;
    } else if (!S_ISREG(m_nMode)) {
        m_nLastError = EINVAL;
        result = SpoolFileResult::kNotRegular;
    } else {
        // O_NONBLOCK stays on the descriptor: it has no effect on a regular file.
        result = LockAndCheck();
    }
    if (result != SpoolFileResult::kDone) {
        int error = m_nLastError;
        Close();
        m_nLastError = error;
    }
    return result;
}

bool LockedFile::NoteStatus() {
    struct stat status {};
    if (fstat(m_nFd, &status) != 0) {
        m_nLastError = errno;
        return false;
    }
    m_nDevice = status.st_dev;
    m_nInode = status.st_ino;
    m_nMode = status.st_mode;
    m_nSizeAtOpen = status.st_size;
    return true;
}

SpoolFileResult LockedFile::LockAndCheck() {
    while (flock(m_nFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        m_nLastError = errno;
        return errno == EWOULDBLOCK ? SpoolFileResult::kBusy : SpoolFileResult::kFailed;
    }
    if (!StillLinked()) {
        m_nLastError = ENOENT;
        return SpoolFileResult::kMissing;
    }
    return SpoolFileResult::kDone;
}

std::int64_t LockedFile::Length() {
    struct stat status {};
    if (m_nFd < 0 || fstat(m_nFd, &status) != 0) {
        m_nLastError = m_nFd < 0 ? EBADF : errno;
        return -1;
    }
    return status.st_size;
}

std::int64_t LockedFile::Position() {
    off_t position = m_nFd < 0 ? -1 : lseek(m_nFd, 0, SEEK_CUR);
    if (position < 0) {
        m_nLastError = m_nFd < 0 ? EBADF : errno;
    }
    return position;
}

bool LockedFile::Seek(std::int64_t position) {
    if (m_nFd < 0 || lseek(m_nFd, position, SEEK_SET) < 0) {
        m_nLastError = m_nFd < 0 ? EBADF : errno;
        return false;
    }
    return true;
}

bool LockedFile::WriteAll(std::string_view bytes) {
    if (m_nFd < 0) {
        m_nLastError = EBADF;
        return false;
    }
    if (!ActiveFileSystem().Write(m_nFd, bytes)) {
        m_nLastError = errno;
        return false;
    }
    return true;
}

ssize_t LockedFile::Read(char* buffer, std::size_t size) {
    if (m_nFd < 0) {
        m_nLastError = EBADF;
        return -1;
    }
    for (;;) {
        ssize_t got = ::read(m_nFd, buffer, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            m_nLastError = errno;
        }
        return got;
    }
}

bool LockedFile::Truncate(std::int64_t length) {
    if (m_nFd < 0 || ftruncate(m_nFd, length) != 0) {
        m_nLastError = m_nFd < 0 ? EBADF : errno;
        return false;
    }
    return true;
}

bool LockedFile::StillLinked() {
    // The identity was read from the descriptor at the open; an open file's inode is never reused, so
    // the path names this file exactly when it shows the same device and inode.
    struct stat path_status {};
    if (m_nFd < 0 || ::lstat(m_strPath.c_str(), &path_status) != 0) {
        return false;
    }
    return path_status.st_dev == m_nDevice && path_status.st_ino == m_nInode;
}

bool LockedFile::Remove() {
    if (m_nFd < 0) {
        m_nLastError = EBADF;
        return false;
    }
    if (!StillLinked()) {
        m_nLastError = ENOENT;
        return false;
    }
    if (::unlink(m_strPath.c_str()) != 0) {
        m_nLastError = errno;
        return false;
    }
    return true;
}

bool LockedFile::MoveTo(const std::string& target) {
    if (m_nFd < 0) {
        m_nLastError = EBADF;
        return false;
    }
    int error = 0;
    if (!MoveNoReplace(m_strPath, target, &error)) {
        m_nLastError = error;
        return false;
    }
    m_strPath = target;
    return true;
}

void LockedFile::Close() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
    }
    m_nDevice = 0;
    m_nInode = 0;
    m_nMode = 0;
    m_nSizeAtOpen = -1;
}

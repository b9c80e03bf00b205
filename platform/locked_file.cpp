#include "platform/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/format.h"
#include "platform/spool_file_ops.h"

namespace {

constexpr mode_t kSpoolFileMode = 0660;
constexpr unsigned kNameSpace = 0xFFFF;  // 1 .. FFFF, as the temporary-name service has it

// Where the next name search starts; spread by time and process so parallel writers rarely collide.
unsigned NextStart() {
    static std::atomic<unsigned> counter{
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                              (static_cast<unsigned>(getpid()) << 7))};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

LockedFile::~LockedFile() {
    Close();
}

LockedFile::LockedFile(LockedFile&& other) noexcept
    : m_nFd(std::exchange(other.m_nFd, -1)),
      m_strPath(std::move(other.m_strPath)),
      m_nLastError(other.m_nLastError) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
    if (this != &other) {
        Close();
        m_nFd = std::exchange(other.m_nFd, -1);
        m_strPath = std::move(other.m_strPath);
        m_nLastError = other.m_nLastError;
    }
    return *this;
}

SpoolFileResult LockedFile::CreateTemp(const std::string& folder, const std::string& prefix) {
    Close();
    unsigned start = NextStart();
    for (unsigned step = 0; step < kNameSpace; ++step) {
        unsigned unique = (start + step) % kNameSpace + 1;
        std::string path = PathJoin(folder, Format("%s%X.tmp", prefix.c_str(), unique));
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kSpoolFileMode);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            m_nLastError = errno;
            return SpoolFileResult::kFailed;
        }
        m_nFd = fd;
        m_strPath = path;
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
    int fd = ::open(path.c_str(), (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_CLOEXEC);
    if (fd < 0) {
        m_nLastError = errno;
        return errno == ENOENT ? SpoolFileResult::kMissing : SpoolFileResult::kFailed;
    }
    m_nFd = fd;
    m_strPath = path;
    SpoolFileResult result = LockAndCheck();
    if (result != SpoolFileResult::kDone) {
        int error = m_nLastError;
        Close();
        m_nLastError = error;
    }
    return result;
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
    while (!bytes.empty()) {
        ssize_t written = ::write(m_nFd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_nLastError = errno;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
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
    struct stat open_status {};
    struct stat path_status {};
    if (m_nFd < 0 || fstat(m_nFd, &open_status) != 0 || ::stat(m_strPath.c_str(), &path_status) != 0) {
        return false;
    }
    return open_status.st_nlink > 0 && open_status.st_dev == path_status.st_dev &&
           open_status.st_ino == path_status.st_ino;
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
}

#include "platform/file_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int OpenCreatingWithMode(const std::string& path, int flags, mode_t mode) {
    flags &= ~(O_CREAT | O_EXCL);
    // Two tries are enough but for a file that another process removes between them again and again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The umask can only take bits away, so the file is never wider than `mode`, even before
        // the fchmod below sets the bits the umask took.
        int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            if (::fchmod(fd, mode) != 0) {
                const int error = errno;
                ::close(fd);
                errno = error;
                return -1;
            }
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

bool MakeFolderWithMode(const std::string& path, mode_t mode, bool* created) {
    if (created != nullptr) {
        *created = false;
    }
    if (::mkdir(path.c_str(), mode) != 0) {
        const int error = errno;
        struct stat status {};
        if (error == EEXIST && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            return true;
        }
        errno = error == EEXIST ? ENOTDIR : error;
        return false;
    }
    // Through a descriptor of the folder itself, so that a name swapped meanwhile is not changed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fchmod(fd, mode) != 0) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        errno = error;
        return false;
    }
    ::close(fd);
    if (created != nullptr) {
        *created = true;
    }
    return true;
}

bool MakeFoldersWithMode(const std::string& path, mode_t mode, bool* created) {
    if (created != nullptr) {
        *created = false;
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return true;
        }
        errno = ENOTDIR;
        return false;
    }
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/') {
        parent.pop_back();
    }
    const size_t slash = parent.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        parent.resize(slash);
        if (!MakeFoldersWithMode(parent, mode)) {
            return false;
        }
    }
    return MakeFolderWithMode(path, mode, created);
}

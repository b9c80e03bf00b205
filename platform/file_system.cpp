/*
 * Implements FileSystem on the real system calls and keeps one process-wide atomic pointer that
 * decides what ActiveFileSystem returns. Null means the real one; ScopedFileSystem swaps in a
 * test's object and later puts back whatever was there, so scopes nest like a stack.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

class RealFileSystem final : public FileSystem {
public:
    // O_CREAT is masked off, so this call only ever opens a file that already exists.
    int Open(const std::string& path, int flags) override { return ::open(path.c_str(), flags & ~O_CREAT); }
    bool Write(int fd, std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t put = ::write(fd, bytes.data(), bytes.size());
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put < 0) {
                return false;
            }
            // A write that takes no bytes would loop forever; EIO ends it and gives the caller a
            // reason.
            if (put == 0) {
                errno = EIO;
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
        return true;
    }
    bool Sync(int fd) override { return ::fsync(fd) == 0; }
    bool Rename(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0;
    }
    bool RenameNoReplace(const std::string& from, const std::string& to) override {
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    }
    bool SyncFolder(const std::string& folder) override {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        // EINVAL means the file system cannot sync folders and counts as success; errno is saved
        // so close cannot overwrite the reason.
        const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
        const int error = errno;
        ::close(fd);
        errno = error;
        return synced;
    }
};

std::atomic<FileSystem*> g_pActiveFileSystem{nullptr};  // nullptr: the real file system

}  // namespace

FileSystem& SystemFileSystem() {
    static RealFileSystem* file_system = new RealFileSystem;  // never deleted: threads may write during exit
    return *file_system;
}

FileSystem& ActiveFileSystem() {
    FileSystem* file_system = g_pActiveFileSystem.load(std::memory_order_acquire);
    return file_system != nullptr ? *file_system : SystemFileSystem();
}

// exchange returns the one installed before, so each destructor restores its outer scope, provided
// scopes end in reverse order.
ScopedFileSystem::ScopedFileSystem(FileSystem& file_system)
    : m_pPrevious(g_pActiveFileSystem.exchange(&file_system, std::memory_order_acq_rel)) {}

ScopedFileSystem::~ScopedFileSystem() {
    g_pActiveFileSystem.store(m_pPrevious, std::memory_order_release);
}

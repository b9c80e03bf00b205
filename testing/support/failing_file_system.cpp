/*
 * Wraps the file system active at construction and forwards each call after checking the failures
 * a test arranged. Every counter and setting sits under m_Lock. Write, Sync and Rename keep the
 * lock held through the forwarded call, so those calls run one at a time and the counts follow
 * their order. An nth of 0 never fails, since counts start at 1.
 */
#include "testing/support/failing_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes the next write on `fd` may put before the file reaches `limit`: it writes at the end with
// O_APPEND, else at its position.
std::size_t RoomBelowLimit(int fd, std::size_t limit) {
    off_t at = 0;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_APPEND) != 0) {
        struct stat status {};
        at = ::fstat(fd, &status) == 0 ? status.st_size : 0;
    } else {
        at = ::lseek(fd, 0, SEEK_CUR);
    }
    // A failed lseek, which returns -1, counts as position 0.
    const std::size_t position = at < 0 ? 0 : static_cast<std::size_t>(at);
    // With a limit of 100 and a file at 90, room is 10, so a 25-byte write puts 10 bytes and fails
    // with ENOSPC.
    return position >= limit ? 0 : limit - position;
}

}  // namespace

FailingFileSystem::FailingFileSystem() : FileSystemWrapper(ActiveFileSystem()) {}

void FailingFileSystem::FailWrite(int nth, std::size_t keep, int error) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_nFailWrite = nth;
    m_nKeep = keep;
    m_nWriteError = error;
}

void FailingFileSystem::LimitFileSize(std::size_t limit) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_bSizeLimited = true;
    m_nSizeLimit = limit;
}

void FailingFileSystem::FailSync(int nth, int error) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_nFailSync = nth;
    m_nSyncError = error;
}

void FailingFileSystem::FailRename(int nth, bool and_after, int error) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_nFailRename = nth;
    m_bRenamesAfter = and_after;
    m_nRenameError = error;
}

void FailingFileSystem::RefuseOpens(const std::string& name, OpenAccess access, int error) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_RefusedOpens[name] = RefusedOpen{access, error};
}

int FailingFileSystem::Open(const std::string& path, int flags) {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        const auto slash = path.rfind('/');
        const auto refused = m_RefusedOpens.find(slash == std::string::npos ? path : path.substr(slash + 1));
        // kWriting refuses only opens whose access mode is not O_RDONLY, that is O_WRONLY or
        // O_RDWR; kAny refuses every open. The lock is dropped before the real open.
        if (refused != m_RefusedOpens.end() &&
            (refused->second.access == OpenAccess::kAny || (flags & O_ACCMODE) != O_RDONLY)) {
            errno = refused->second.error;
            return -1;
        }
    }
    return Target().Open(path, flags);
}

int FailingFileSystem::Writes() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_nWrites;
}

int FailingFileSystem::Syncs() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_nSyncs;
}

int FailingFileSystem::Renames() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_nRenames;
}

bool FailingFileSystem::Write(int fd, std::string_view bytes) {
    std::lock_guard<std::mutex> guard(m_Lock);
    ++m_nWrites;
    // FailWrite is checked before the size limit. The partial write's own result is ignored, and
    // errno is set after it, so the caller sees the chosen error.
    if (m_nWrites == m_nFailWrite) {
        if (m_nKeep > 0) {
            Target().Write(fd, bytes.substr(0, m_nKeep));
        }
        errno = m_nWriteError;
        return false;
    }
    if (m_bSizeLimited) {
        const std::size_t room = RoomBelowLimit(fd, m_nSizeLimit);
        if (bytes.size() > room) {
            if (room > 0) {
                Target().Write(fd, bytes.substr(0, room));
            }
            errno = ENOSPC;
            return false;
        }
    }
    return Target().Write(fd, bytes);
}

bool FailingFileSystem::SyncFails() {
    // The counter moves on every call, failed or not, and an injected failure never reaches the
    // target.
    if (++m_nSyncs == m_nFailSync) {
        errno = m_nSyncError;
        return true;
    }
    return false;
}

bool FailingFileSystem::Sync(int fd) {
    std::lock_guard<std::mutex> guard(m_Lock);
    return !SyncFails() && Target().Sync(fd);
}

bool FailingFileSystem::SyncFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(m_Lock);
    return !SyncFails() && Target().SyncFolder(folder);
}

bool FailingFileSystem::RenameFails() {
    ++m_nRenames;
    // The m_nFailRename > 0 test keeps and_after from failing every rename while no rename failure
    // was set.
    if (m_nFailRename > 0 &&
        (m_nRenames == m_nFailRename || (m_bRenamesAfter && m_nRenames > m_nFailRename))) {
        errno = m_nRenameError;
        return true;
    }
    return false;
}

bool FailingFileSystem::Rename(const std::string& from, const std::string& to) {
    std::lock_guard<std::mutex> guard(m_Lock);
    return !RenameFails() && Target().Rename(from, to);
}

bool FailingFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
    std::lock_guard<std::mutex> guard(m_Lock);
    return !RenameFails() && Target().RenameNoReplace(from, to);
}

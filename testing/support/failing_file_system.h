// failing_file_system.h: a file system for tests that breaks chosen writes, flushes or renames and
// passes every other call through.
#pragma once
#include <cerrno>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "platform/file_system.h"

// Owned by a test; install it with ScopedFileSystem (it wraps the file system active when it is made).
// Safe from any thread. Calls are counted from its creation, the first being 1; Rename and
// RenameNoReplace count together as renames, Sync and SyncFolder together as fsyncs.
class FailingFileSystem : public FileSystemWrapper {
public:
    // Which opens RefuseOpens refuses.
    enum class OpenAccess {
        kWriting,  // for writing only, as for a file of another owner that everybody may read
        kAny,      // every one, as for a file of another owner that nobody else may read
    };

    FailingFileSystem();

    // Opens of a file named `name` (in whatever folder; its mode goes with it when it is moved) fail
    // with `error`, as `access` says. The permissions of the file itself are not changed, so this works
    // for a test running as root, which the real permissions would not stop.
    void RefuseOpens(const std::string& name, OpenAccess access, int error = EACCES);
    // The `nth` write puts only its first `keep` bytes on disk, then fails with `error`.
    void FailWrite(int nth, std::size_t keep = 0, int error = ENOSPC);
    // As a disk that fills: no file grows past `limit` bytes; a write that would puts what still fits
    // and fails with ENOSPC.
    void LimitFileSize(std::size_t limit);
    // The `nth` fsync, of a file or a folder, fails with `error`.
    void FailSync(int nth, int error = EIO);
    // The `nth` rename and, with `and_after`, every later one, fails with `error`; nothing is moved.
    void FailRename(int nth, bool and_after = false, int error = EIO);

    int Writes() const;
    int Syncs() const;
    int Renames() const;

    // FileSystem
    int Open(const std::string& path, int flags) override;
    bool Write(int fd, std::string_view bytes) override;
    bool Sync(int fd) override;
    bool Rename(const std::string& from, const std::string& to) override;
    bool RenameNoReplace(const std::string& from, const std::string& to) override;
    bool SyncFolder(const std::string& folder) override;

private:
    bool RenameFails();  // counts the rename; m_Lock held
    bool SyncFails();    // counts the fsync; m_Lock held

    mutable std::mutex m_Lock;
    int m_nWrites = 0;  // guarded by m_Lock, as every field below
    int m_nSyncs = 0;
    int m_nRenames = 0;
    int m_nFailWrite = 0;
    std::size_t m_nKeep = 0;
    int m_nWriteError = 0;
    bool m_bSizeLimited = false;
    std::size_t m_nSizeLimit = 0;
    int m_nFailSync = 0;
    int m_nSyncError = 0;
    int m_nFailRename = 0;
    bool m_bRenamesAfter = false;
    int m_nRenameError = 0;
    struct RefusedOpen {
        OpenAccess access;
        int error;
    };
    std::map<std::string, RefusedOpen> m_RefusedOpens;  // by file name
};

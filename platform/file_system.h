// file_system.h: the calls that put bytes and names on disk (write, fsync, rename, fsync of a folder),
// behind an interface so tests can make one of them fail as a full or broken disk would, or see their
// order.
#pragma once
#include <string>
#include <string_view>

// Writes, flushes, renames and the opening of existing files. Safe from any thread. Production code
// never uses a file system directly but through ActiveFileSystem(), which a test may replace with
// ScopedFileSystem. Creating, reading, locking and deleting stay plain calls: only the steps whose
// failure loses data, and the open, whose refusal decides what may be done with a file of another
// owner, pass through here. Every call returns false (Open: -1) with errno set on failure.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // open(2) of an existing file: `flags` never hold O_CREAT. The descriptor, or -1.
    virtual int Open(const std::string& path, int flags) = 0;

    // Writes all of `bytes` at the file's position (at its end with O_APPEND), going on after short
    // writes and interruptions. On failure what was written before stays written (EIO when the disk
    // took nothing without saying why).
    virtual bool Write(int fd, std::string_view bytes) = 0;
    // fsync(2).
    virtual bool Sync(int fd) = 0;
    // rename(2): replaces a file at `to`.
    virtual bool Rename(const std::string& from, const std::string& to) = 0;
    // As Rename, but fails with EEXIST when `to` exists: a spool move never replaces a file.
    virtual bool RenameNoReplace(const std::string& from, const std::string& to) = 0;
    // Opens the folder `folder` and fsyncs it, which puts the names made, renamed or removed in it on
    // disk: a file renamed (or created) in is there after a power cut only once its folder is synced.
    // A file system that cannot sync a folder at all (EINVAL) has nothing to put on disk: true.
    virtual bool SyncFolder(const std::string& folder) = 0;
};

// The real file system: process-wide, never deleted.
FileSystem& SystemFileSystem();

// The file system production code uses: SystemFileSystem() unless a ScopedFileSystem installed another.
FileSystem& ActiveFileSystem();

// Owned by a test (on its stack). Makes `file_system` the ActiveFileSystem() for its own life, then
// restores the one before. Install it before the threads under test start and drop it after they
// ended. Not copyable.
class ScopedFileSystem {
public:
    explicit ScopedFileSystem(FileSystem& file_system);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

private:
    FileSystem* m_pPrevious;
};

// Forwards every call to the file system it wraps (borrowed; it must outlive the wrapper). A test
// subclasses it and overrides the one call it wants to break.
class FileSystemWrapper : public FileSystem {
public:
    explicit FileSystemWrapper(FileSystem& target) : m_Target(target) {}

    int Open(const std::string& path, int flags) override { return m_Target.Open(path, flags); }
    bool Write(int fd, std::string_view bytes) override { return m_Target.Write(fd, bytes); }
    bool Sync(int fd) override { return m_Target.Sync(fd); }
    bool Rename(const std::string& from, const std::string& to) override { return m_Target.Rename(from, to); }
    bool RenameNoReplace(const std::string& from, const std::string& to) override {
        return m_Target.RenameNoReplace(from, to);
    }
    bool SyncFolder(const std::string& folder) override { return m_Target.SyncFolder(folder); }

protected:
    FileSystem& Target() { return m_Target; }

private:
    FileSystem& m_Target;
};

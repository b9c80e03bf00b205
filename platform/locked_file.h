// locked_file.h: a spool file held open under an exclusive lock, so no other reader, writer, mover or
// deleter touches it meanwhile.
//
// The rule every spool user keeps: a writer holds the lock from the file's creation until it is
// complete; a reader, mover or deleter takes the lock first (without waiting) and skips a file whose
// lock is held. The lock is flock(LOCK_EX) on the open file; the kernel drops it when the holder closes
// the file or dies. After taking the lock the path is checked to still name the locked file, so a file
// deleted or moved away in between is never mistaken for the one at the path.
//
// Spool folders hold regular files only. A symbolic link, folder, pipe or device under a spool name is
// never opened through: a link to a file elsewhere would otherwise be read, sent and truncated.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

// Outcome of taking a spool file.
enum class SpoolFileResult {
    kDone,        // opened (moved, deleted) under the lock
    kBusy,        // another holder has the lock: skip it, it will be offered again
    kMissing,     // no such file (or it went away while the lock was taken)
    kNotEmpty,    // a delete that was asked for an empty file found content
    kTooRecent,   // a delete that was asked for an abandoned file found it changed too recently
    kNotRegular,  // the name is a symbolic link or anything else but a regular file: left alone
    kFailed,      // any other system error (see LastError / the error out-parameter)
};

// Owned by one thread at a time (movable, not copyable). Owns the descriptor and with it the lock.
class LockedFile {
public:
    LockedFile() = default;
    ~LockedFile();  // Close()
    LockedFile(LockedFile&& other) noexcept;
    LockedFile& operator=(LockedFile&& other) noexcept;
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // Makes a new, empty file named `prefix` + the upper-case hex digits (1 to 8) of a 32-bit unique
    // number + ".tmp" in `folder` (O_CREAT|O_EXCL, so a name is never shared), mode 0660 whatever the
    // umask, locked and open for reading and writing. The numbers are spread over the whole 32-bit
    // space, so a folder holding a million files still yields a free name at the first or second try.
    // kFailed when the folder is missing or unwritable. `suffix` replaces ".tmp" for a file that the
    // folder's readers must not take yet.
    SpoolFileResult CreateTemp(const std::string& folder, const std::string& prefix,
                               const std::string& suffix = ".tmp");
    // Opens an existing regular file (`flags`: O_RDONLY, O_WRONLY or O_RDWR, optionally O_APPEND)
    // without following a symbolic link at `path`, and takes its lock without waiting. kNotRegular
    // (LastError ELOOP for a link) for anything that is not a regular file.
    SpoolFileResult Open(const std::string& path, int flags);

    bool IsOpen() const { return m_nFd >= 0; }
    int Fd() const { return m_nFd; }
    const std::string& Path() const { return m_strPath; }
    // errno of the last failed call.
    int LastError() const { return m_nLastError; }

    std::int64_t Length();    // -1 on failure
    std::int64_t Position();  // -1 on failure
    bool Seek(std::int64_t position);
    // Writes every byte (retrying short writes); false on failure.
    bool WriteAll(std::string_view bytes);
    // Reads up to `size` bytes at the current position: the count, 0 at the end, -1 on failure.
    ssize_t Read(char* buffer, std::size_t size);
    bool Truncate(std::int64_t length);

    // True when Path() itself (not a link there) still names this very file.
    bool StillLinked();
    // Size seen at the open, just before the lock was taken: a hint only, since a writer may have
    // finished the file in between.
    std::int64_t SizeAtOpen() const { return m_nSizeAtOpen; }
    // Deletes Path() while the lock is held; the file stays open (Close next).
    bool Remove();
    // Moves the file to `target` while the lock is held, refusing to replace an existing target;
    // Path() becomes `target`.
    bool MoveTo(const std::string& target);

    // Closes the file, which releases the lock. Safe to call twice.
    void Close();

private:
    // Reads the open file's status: its identity, mode and size. False (LastError set) on failure.
    bool NoteStatus();
    SpoolFileResult LockAndCheck();

    int m_nFd = -1;
    std::string m_strPath;
    int m_nLastError = 0;
    // The open file's identity (a rename keeps it), mode and size at the open.
    dev_t m_nDevice = 0;
    ino_t m_nInode = 0;
    mode_t m_nMode = 0;
    std::int64_t m_nSizeAtOpen = -1;
};

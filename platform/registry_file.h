// registry_file.h: the registry file on disk: loading it into a tree, replacing it with a new tree
// in one step, and the cross-process lock that writers hold. Every system error is put into words
// here, once, on standard error, from the errno read straight after the failing call. Used by the
// registry store only, under its lock.
#pragma once
#include <sys/stat.h>

#include <string>

#include "platform/registry_tree.h"

namespace RegistryInternal {

// True when both describe the same version of the same file.
bool SameFile(const struct stat& a, const struct stat& b);

// Loads the file into `tree`; a missing file is an empty registry. Damaged lines are kept in the
// tree and all of them are named on standard error. `fd` stays open on the file read (or -1), so
// that its inode number cannot be reused by a later version while `st` is compared against it. A file
// that cannot be opened or read is named on standard error, or, when `failure` is given, there
// instead ("cannot read <path>: <system's words>"), for a caller that reports it itself.
DWORD LoadFile(const std::string& path, Node& tree, int& fd, bool& exists, struct stat& st,
               std::string* failure = nullptr);

// Makes the folder of the registry file when missing, with a mode only its owner may write in.
void MakeRegistryFolder(const std::string& path);

// Replaces the file with `tree` as text: written to a temporary file, synced, renamed over the old
// one, the folder synced. On success `fd` is open on the new file and `written` holds its status.
DWORD ReplaceFile(const std::string& path, const Node& tree, int& fd, struct stat& written);

// flock on the lock file beside the registry, held for the object's life. Not copyable.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return m_Fd >= 0; }

private:
    int m_Fd = -1;
};

}  // namespace RegistryInternal

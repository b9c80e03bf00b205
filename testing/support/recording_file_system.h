// recording_file_system.h: a file system for tests that notes, in order, every call that puts bytes or
// names on disk, and passes each one through unchanged.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"

// Owned by a test; install it with ScopedFileSystem (it wraps the file system active when it is made).
// Safe from any thread. Each call becomes one line, files named by their last path element:
//   "write NAME", "fsync NAME", "rename FROM TO" (either kind of rename), "fsync folder PATH" (the path
//   as given). Opens are passed through without a line.
class RecordingFileSystem : public FileSystemWrapper {
public:
    RecordingFileSystem();

    std::vector<std::string> Calls() const;
    // Adds a line of the test's own, to place what the code under test did between two calls.
    void Note(const std::string& line);

    // FileSystem
    bool Write(int fd, std::string_view bytes) override;
    bool Sync(int fd) override;
    bool Rename(const std::string& from, const std::string& to) override;
    bool RenameNoReplace(const std::string& from, const std::string& to) override;
    bool SyncFolder(const std::string& folder) override;

private:
    mutable std::mutex m_Lock;
    std::vector<std::string> m_Calls;  // guarded by m_Lock
};

/*
 * Wraps the file system active at construction. Writes, fsyncs, renames and folder fsyncs each add
 * one line to m_Calls under m_Lock before forwarding, and Calls returns a copy. Both rename kinds
 * record the same text.
 */
#include "testing/support/recording_file_system.h"

#include <unistd.h>

#include <cerrno>

namespace {

std::string LastElement(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of the file open as `fd`, as the kernel shows it now.
std::string NameOf(int fd) {
    std::string link(4096, '\0');
    // errno is saved and put back, so the lookup leaves it as the caller had it.
    const int error = errno;
    // Reads one byte short of the buffer. readlink writes no terminator, so the string is cut to
    // the length it returns, and an unreadable link gives "fd N".
    const ssize_t length =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link.data(), link.size() - 1);
    errno = error;
    if (length < 0) {
        return "fd " + std::to_string(fd);
    }
    link.resize(static_cast<std::size_t>(length));
    return LastElement(link);
}

}  // namespace

RecordingFileSystem::RecordingFileSystem() : FileSystemWrapper(ActiveFileSystem()) {}

std::vector<std::string> RecordingFileSystem::Calls() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Calls;
}

void RecordingFileSystem::Note(const std::string& line) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Calls.push_back(line);
}

bool RecordingFileSystem::Write(int fd, std::string_view bytes) {
    Note("write " + NameOf(fd));
    return Target().Write(fd, bytes);
}

bool RecordingFileSystem::Sync(int fd) {
    Note("fsync " + NameOf(fd));
    return Target().Sync(fd);
}

bool RecordingFileSystem::Rename(const std::string& from, const std::string& to) {
    Note("rename " + LastElement(from) + " " + LastElement(to));
    return Target().Rename(from, to);
}

bool RecordingFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
    Note("rename " + LastElement(from) + " " + LastElement(to));
    return Target().RenameNoReplace(from, to);
}

bool RecordingFileSystem::SyncFolder(const std::string& folder) {
    Note("fsync folder " + folder);
    return Target().SyncFolder(folder);
}

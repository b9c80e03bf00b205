#include "platform/registry_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/file_mode.h"
#include "platform/file_system.h"
#include "platform/registry_text.h"
#include "platform/system_error.h"

namespace RegistryInternal {

namespace {

constexpr mode_t kInstanceFolderMode = 0755;
constexpr mode_t kRegistryFileMode = 0600;
constexpr size_t kNamedDamagedLines = 100;

// `error` is the errno the caller saved straight after the failing call: formatting and writing
// the message may change errno themselves.
void LogSystemError(const std::string& step, const std::string& path, int error) {
    std::fprintf(stderr, "registry: %s %s: %s\n", step.c_str(), path.c_str(), SystemErrorText(error).c_str());
}

// 0 on success, else the errno of the failed read.
int ReadAll(int fd, std::string& bytes) {
    bytes.clear();
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            return error;
        }
        if (got == 0) {
            return 0;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

// 0 on success, else the errno of the failed write (EIO when the disk took nothing).
int WriteAll(int fd, std::string_view bytes) {
    return ActiveFileSystem().Write(fd, bytes) ? 0 : errno;
}

std::string ParentFolder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

void ReportDamagedLines(const std::string& path, const std::vector<std::string>& errors) {
    std::string message = "registry: " + path + ": " + std::to_string(errors.size()) +
                          (errors.size() == 1 ? " damaged line" : " damaged lines") +
                          ", not used and kept as written:";
    // A file of nothing but damaged lines is read at every write: the first ones say enough.
    const size_t named = std::min(errors.size(), kNamedDamagedLines);
    for (size_t i = 0; i < named; ++i) {
        message += "\n  " + errors[i];
    }
    if (named < errors.size()) {
        message += "\n  and " + std::to_string(errors.size() - named) + " more";
    }
    message += '\n';
    std::fputs(message.c_str(), stderr);
}

}  // namespace

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

DWORD LoadFile(const std::string& path, Node& tree, int& fd, bool& exists, struct stat& st,
               std::string* failure) {
    tree = Node{};
    // Through the file-system seam: whether this user may open the file decides what may be done.
    fd = ActiveFileSystem().Open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            exists = false;
            st = {};
            return kRegistrySuccess;
        }
        if (failure != nullptr) {
            *failure = "cannot read " + path + ": " + SystemErrorText(error);
        } else {
            LogSystemError("cannot open", path, error);
        }
        return error == EACCES ? kRegistryAccessDenied : kRegistryIoFailed;
    }
    std::string bytes;
    int error = ::fstat(fd, &st) != 0 ? errno : ReadAll(fd, bytes);
    if (error != 0) {
        if (failure != nullptr) {
            *failure = "cannot read " + path + ": " + SystemErrorText(error);
        } else {
            LogSystemError("cannot read", path, error);
        }
        ::close(fd);
        fd = -1;
        return kRegistryIoFailed;
    }
    exists = true;
    std::vector<Operation> ops;
    std::vector<std::string> errors;
    ParseText(bytes, false, ops, errors);
    if (!errors.empty()) {
        ReportDamagedLines(path, errors);
    }
    bool changed = false;
    Apply(tree, ops, changed);
    return kRegistrySuccess;
}

void MakeRegistryFolder(const std::string& path) {
    // The registry names the plug-in libraries the host loads: nobody but its owner may write there.
    const std::string folder = ParentFolder(path);
    if (!MakeFoldersWithMode(folder, kInstanceFolderMode)) {
        const int error = errno;
        LogSystemError("cannot create the folder", folder, error);
    }
}

DWORD ReplaceFile(const std::string& path, const Node& tree, int& fd, struct stat& written) {
    fd = -1;
    const std::string temporary = path + ".tmp";
    int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kRegistryFileMode);
    // A temporary file left by a crash keeps its old mode through O_TRUNC: set it every time.
    int error = out < 0 ? errno : (::fchmod(out, kRegistryFileMode) != 0 ? errno : 0);
    if (error != 0) {
        LogSystemError("cannot create", temporary, error);
        if (out >= 0) {
            ::close(out);
        }
        return kRegistryIoFailed;
    }
    error = WriteAll(out, Serialize(tree));
    if (error == 0 && !ActiveFileSystem().Sync(out)) {
        error = errno;
    }
    if (error != 0) {
        LogSystemError("cannot write", temporary, error);
        ::close(out);
        ::unlink(temporary.c_str());
        return kRegistryIoFailed;
    }
    if (!ActiveFileSystem().Rename(temporary, path)) {
        error = errno;
        LogSystemError("cannot replace", path, error);
        ::close(out);
        ::unlink(temporary.c_str());
        return kRegistryIoFailed;
    }
    // The rename itself must survive a crash too.
    const std::string folder = ParentFolder(path);
    if (!ActiveFileSystem().SyncFolder(folder)) {
        error = errno;
        LogSystemError("cannot flush the folder", folder, error);
    }
    written = {};
    ::fstat(out, &written);
    fd = out;
    return kRegistrySuccess;
}

FileLock::FileLock(const std::string& path) {
    m_Fd = OpenCreatingWithMode(path, O_RDWR, kRegistryFileMode);
    if (m_Fd < 0) {
        const int error = errno;
        LogSystemError("cannot open the lock file", path, error);
        return;
    }
    while (::flock(m_Fd, LOCK_EX) != 0) {
        const int error = errno;
        if (error != EINTR) {
            LogSystemError("cannot lock", path, error);
            ::close(m_Fd);
            m_Fd = -1;
            return;
        }
    }
}

FileLock::~FileLock() {
    if (m_Fd >= 0) {
        ::close(m_Fd);  // releases the flock
    }
}

}  // namespace RegistryInternal

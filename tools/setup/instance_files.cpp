#include "tools/setup/instance_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

InstancePaths::InstancePaths(const std::string& home)
    : Home(home),
      SmsSpool(home + "/spool/Kestlebury"),
      MailSpool(home + "/spool/mail"),
      ErrorSpool(home + "/spool/error"),
      RequestSpool(home + "/spool/request"),
      Logs(home + "/logs"),
      Run(home + "/run"),
      Keys(home + "/keys"),
      Dev(home + "/dev"),
      DeploymentConf(home + "/deployment.conf"),
      OdbcIni(home + "/odbc.ini"),
      OdbcinstIni(home + "/odbcinst.ini"),
      Database(home + "/vantrell.db") {}

namespace {

std::string Reason(int error) {
    return SystemErrorText(error);
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes and syncs `bytes` with `mode` under a fresh temporary name beside `path` and returns that
// name; "" with `error` set when it cannot. `owner`, when given, is the file's owner and group.
std::string WriteTemporaryBeside(const std::string& path, const std::string& bytes, mode_t mode, int& error,
                                 const struct stat* owner = nullptr) {
    std::string temporary = path + ".setup-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = errno;
        return "";
    }
    // The owner before the mode: a change of owner may clear the set-id bits.
    bool written = (owner == nullptr || fchown(fd, owner->st_uid, owner->st_gid) == 0) &&
                   fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
    error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        return "";
    }
    return temporary;
}

}  // namespace

bool MakeFolder(const std::string& path, mode_t mode, SetupReport& report, bool tighten) {
    if (mkdir(path.c_str(), mode) == 0) {
        // mkdir honours the umask; the mode asked for is the one wanted.
        if (chmod(path.c_str(), mode) != 0) {
            report.Warn("cannot set the mode of " + path + ": " + Reason(errno));
        }
        report.Created("folder " + path);
        return true;
    }
    int error = errno;
    struct stat status {};
    if (error == EEXIST && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        if (tighten && (status.st_mode & 07777) != mode) {
            if (chmod(path.c_str(), mode) == 0) {
                report.Warn("narrowed the mode of " + path);
            } else {
                report.Warn("cannot narrow the mode of " + path + ": " + Reason(errno));
            }
        }
        return true;
    }
    report.Fail("folder " + path + ": " +
                (error == EEXIST ? std::string("exists and is not a folder") : Reason(error)));
    return false;
}

bool WriteFileIfMissing(const std::string& path, const std::string& bytes, mode_t mode,
                        const std::string& label, SetupReport& report) {
    struct stat status {};
    // An empty file is what an ODBC connection made before set-up leaves behind: it holds nothing to
    // keep, so it is written as if missing.
    bool replaceEmpty = false;
    if (lstat(path.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode) || status.st_size != 0) {
            report.Kept(label + " " + path);
            return true;
        }
        replaceEmpty = true;
    }
    int error = 0;
    const std::string temporary = WriteTemporaryBeside(path, bytes, mode, error);
    if (temporary.empty()) {
        report.Fail(label + " " + path + ": " + Reason(error));
        return false;
    }
    // link() never replaces: a file that appeared meanwhile wins and is kept. An empty file is
    // replaced only while it is still empty.
    bool linked = false;
    if (!replaceEmpty) {
        linked = link(temporary.c_str(), path.c_str()) == 0;
        error = errno;
    } else if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0) {
        linked = rename(temporary.c_str(), path.c_str()) == 0;
        error = errno;
    } else {
        error = EEXIST;
    }
    unlink(temporary.c_str());
    if (linked) {
        report.Created(label + " " + path);
        return true;
    }
    if (error == EEXIST) {
        report.Kept(label + " " + path);
        return true;
    }
    report.Fail(label + " " + path + ": " + Reason(error));
    return false;
}

bool ReplaceFileContent(const std::string& path, const std::string& bytes, const struct stat& original,
                        const std::string& label, SetupReport& report) {
    int error = 0;
    const std::string temporary =
        WriteTemporaryBeside(path, bytes, original.st_mode & 07777, error, &original);
    if (temporary.empty() || rename(temporary.c_str(), path.c_str()) != 0) {
        if (!temporary.empty()) {
            error = errno;
            unlink(temporary.c_str());
        }
        report.Fail(label + " " + path + ": " + Reason(error));
        return false;
    }
    return true;
}

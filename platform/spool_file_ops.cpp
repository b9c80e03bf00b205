/*
 * Lists, measures, moves and deletes spool files on a POSIX file system. Listing reads a directory
 * once, splits regular files from other entries and sorts both lists by upper-cased name. The move
 * and delete operations first open the file through LockedFile, then act through that handle,
 * reporting a SpoolFileResult plus an errno-style code through an optional pointer.
 * MoveUnderFreeName retries a move after EEXIST, using names taken from temporary files that it
 * creates in the folder and removes again.
 */
#include "platform/spool_file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>

#include "platform/file_system.h"
#include "platform/text_case.h"

namespace {

// A null pointer means the caller does not want the code.
void SetError(int* error, int value) {
    if (error != nullptr) {
        *error = value;
    }
}

// Combines the seconds and nanoseconds of the modification time.
WallTimePoint ChangedTime(const struct stat& status) {
    return WallTimePoint(std::chrono::duration_cast<WallTimePoint::duration>(
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

// Sorted by upper-cased name; sort keys made once per name, not once per comparison: spool folders
// can hold a million files.
void SortByUpperName(std::vector<std::string>& names) {
    // Pairs sort by upper-cased name first and then by the original name. For example, "A.TMP" and
    // "a.tmp" share a key and come out in byte order of their originals, "A.TMP" first.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names) {
        keyed.emplace_back(UpperAscii(name), std::move(name));
    }
    std::sort(keyed.begin(), keyed.end());
    names.clear();
    for (auto& entry : keyed) {
        names.push_back(std::move(entry.second));
    }
}

// The name filter runs before any type check, so in tmp_only mode the other entries also hold only
// ".tmp" names.
bool ListFolder(const std::string& folder, bool tmp_only, std::vector<std::string>& names, int* error,
                std::vector<std::string>* others) {
    names.clear();
    if (others != nullptr) {
        others->clear();
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        SetError(error, errno);
        return false;
    }
    while (dirent* entry = readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == ".." || (tmp_only && !IsTmpFileName(name))) {
            continue;
        }
        bool regular = entry->d_type == DT_REG;
        // When the directory entry does not report a type, fstatat is called on it.
        // AT_SYMLINK_NOFOLLOW makes a symlink to a file count as an other entry, not as a regular
        // file.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            regular = fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(status.st_mode);
        }
        if (regular) {
            names.emplace_back(name);
        } else if (others != nullptr) {
            others->emplace_back(name);
        }
    }
    closedir(dir);
    SortByUpperName(names);
    if (others != nullptr) {
        SortByUpperName(*others);
    }
    return true;
}

}  // namespace

// There must be at least one character before the suffix: ".tmp" alone is false. Only the name is
// lower-cased, so "X.TMP" is true.
bool IsTmpFileName(std::string_view name) {
    constexpr std::string_view kSuffix = ".tmp";
    if (name.size() <= kSuffix.size()) {
        return false;
    }
    std::string_view tail = name.substr(name.size() - kSuffix.size());
    return std::equal(tail.begin(), tail.end(), kSuffix.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool ListTmpFiles(const std::string& folder, std::vector<std::string>& names, int* error,
                  std::vector<std::string>* others) {
    return ListFolder(folder, true, names, error, others);
}

bool ListRegularFiles(const std::string& folder, std::vector<std::string>& names, int* error,
                      std::vector<std::string>* others) {
    return ListFolder(folder, false, names, error, others);
}

// lstat is used, so a missing path, a directory or a symlink all give -1.
long long FileSize(const std::string& path) {
    long long size = -1;
    WallTimePoint changed;
    return RegularFileStatus(path, size, changed) ? size : -1;
}

bool RegularFileStatus(const std::string& path, long long& size, WallTimePoint& changed) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    size = status.st_size;
    changed = ChangedTime(status);
    return true;
}

bool MoveNoReplace(const std::string& from, const std::string& to, int* error) {
    if (!ActiveFileSystem().RenameNoReplace(from, to)) {
        SetError(error, errno);
        return false;
    }
    return true;
}

// `move` returns 0 or an error code. The given name is tried first, then up to kMaxFreshNames
// fresh ones, for at most 17 calls. Any error other than EEXIST stops the search at once, and
// every failure gives an empty string.
std::string MoveUnderFreeName(const std::string& folder, const std::string& name,
                              const std::function<int(const std::string& target)>& move) {
    constexpr int kMaxFreshNames = 16;
    std::string target = folder + "/" + name;
    for (int attempt = 0; attempt <= kMaxFreshNames; ++attempt) {
        const int error = move(target);
        if (error == 0) {
            return target;
        }
        if (error != EEXIST) {
            return "";
        }
        // The fresh name belongs to a temporary file created with the prefix "SMS" and removed
        // again at once. Another process can take the name before `move` does, and that case comes
        // back as EEXIST on the next pass.
        LockedFile fresh;
        if (fresh.CreateTemp(folder, "SMS") != SpoolFileResult::kDone) {
            return "";
        }
        target = fresh.Path();
        fresh.Remove();
        fresh.Close();
    }
    return "";
}

// A result from Open other than kDone is passed back unchanged, with the code LockedFile recorded.
SpoolFileResult MoveLocked(const std::string& from, const std::string& to, int* error) {
    LockedFile file;
    SpoolFileResult result = file.Open(from, O_RDONLY);
    if (result != SpoolFileResult::kDone) {
        SetError(error, file.LastError());
        return result;
    }
    if (!file.MoveTo(to)) {
        SetError(error, file.LastError());
        return SpoolFileResult::kFailed;
    }
    return SpoolFileResult::kDone;
}

SpoolFileResult DeleteLocked(const std::string& path, bool only_if_empty, int* error) {
    LockedFile file;
    SpoolFileResult result = file.Open(path, O_RDONLY);
    if (result != SpoolFileResult::kDone) {
        SetError(error, file.LastError());
        return result;
    }
    // A file that is not empty returns kNotEmpty without setting `error`.
    if (only_if_empty && file.Length() != 0) {
        return SpoolFileResult::kNotEmpty;
    }
    if (!file.Remove()) {
        SetError(error, file.LastError());
        return file.LastError() == ENOENT ? SpoolFileResult::kMissing : SpoolFileResult::kFailed;
    }
    return SpoolFileResult::kDone;
}

// fstat runs on the descriptor already open, so the size and time checked belong to the file that
// was opened. Both conditions must hold: size 0, and a change time strictly before the cutoff. A
// time equal to the cutoff gives kTooRecent.
SpoolFileResult DeleteAbandonedEmpty(const std::string& path, WallTimePoint changed_before, int* error) {
    LockedFile file;
    SpoolFileResult result = file.Open(path, O_RDONLY);
    if (result != SpoolFileResult::kDone) {
        SetError(error, file.LastError());
        return result;
    }
    struct stat status {};
    if (fstat(file.Fd(), &status) != 0) {
        SetError(error, errno);
        return SpoolFileResult::kFailed;
    }
    if (status.st_size != 0) {
        return SpoolFileResult::kNotEmpty;
    }
    if (ChangedTime(status) >= changed_before) {
        return SpoolFileResult::kTooRecent;
    }
    if (!file.Remove()) {
        SetError(error, file.LastError());
        // ENOENT means the file was gone by the time of removal, which is reported as kMissing and
        // not as a failure.
        return file.LastError() == ENOENT ? SpoolFileResult::kMissing : SpoolFileResult::kFailed;
    }
    return SpoolFileResult::kDone;
}

#include "platform/spool_file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace {

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

void SetError(int* error, int value) {
    if (error != nullptr) {
        *error = value;
    }
}

}  // namespace

bool IsTmpFileName(std::string_view name) {
    constexpr std::string_view kSuffix = ".tmp";
    if (name.size() <= kSuffix.size()) {
        return false;
    }
    std::string_view tail = name.substr(name.size() - kSuffix.size());
    return std::equal(tail.begin(), tail.end(), kSuffix.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool ListTmpFiles(const std::string& folder, std::vector<std::string>& names, int* error) {
    names.clear();
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        SetError(error, errno);
        return false;
    }
    while (dirent* entry = readdir(dir)) {
        std::string_view name(entry->d_name);
        if (!IsTmpFileName(name)) {
            continue;
        }
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat status {};
            regular = fstatat(dirfd(dir), entry->d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
        }
        if (regular) {
            names.emplace_back(name);
        }
    }
    closedir(dir);
    // Sort keys made once per name, not once per comparison: spool folders can hold thousands.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names) {
        keyed.emplace_back(Upper(name), std::move(name));
    }
    std::sort(keyed.begin(), keyed.end());
    names.clear();
    for (auto& entry : keyed) {
        names.push_back(std::move(entry.second));
    }
    return true;
}

long long FileSize(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return -1;
    }
    return status.st_size;
}

bool MoveNoReplace(const std::string& from, const std::string& to, int* error) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        SetError(error, errno);
        return false;
    }
    return true;
}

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
    if (only_if_empty && file.Length() != 0) {
        return SpoolFileResult::kNotEmpty;
    }
    if (!file.Remove()) {
        SetError(error, file.LastError());
        return file.LastError() == ENOENT ? SpoolFileResult::kMissing : SpoolFileResult::kFailed;
    }
    return SpoolFileResult::kDone;
}

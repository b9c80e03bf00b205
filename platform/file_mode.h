// file_mode.h: files and folders made with exactly the mode asked for, whatever the umask.
// A process started under "umask 000" must not leave a folder that anyone may write into or a log
// that anyone may read; one started under "umask 077" must not hide a file its readers need.
#pragma once
#include <sys/types.h>

#include <string>

// Opens `path` with `flags` (O_CREAT and O_CLOEXEC are added). A file this call creates has exactly
// `mode` from its first moment on; an existing file keeps the mode it has. -1 with errno set when
// it cannot be opened. Safe from any thread.
int OpenCreatingWithMode(const std::string& path, int flags, mode_t mode);

// Makes the folder when it is missing, with exactly `mode`; an existing folder keeps its mode.
// `created` (optional) tells whether this call made it. False with errno set when `path` is not a
// folder afterwards. The parent must exist.
bool MakeFolderWithMode(const std::string& path, mode_t mode, bool* created = nullptr);

// The same for the folder and every missing folder above it, each made with `mode`.
bool MakeFoldersWithMode(const std::string& path, mode_t mode, bool* created = nullptr);

// spool_file_ops.h: the folder-level spool operations: listing "*.tmp" files, moves that never replace,
// and moves and deletes taken under a file's lock (see locked_file.h for the lock rule).
// Plain functions, safe from any thread.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/locked_file.h"

// True when `name` ends in ".tmp", in any case ("SMS1A.TMP" too), and has something before it.
bool IsTmpFileName(std::string_view name);

// The names (not paths) of the regular files in `folder` matching "*.tmp" without regard to case, sorted
// by upper-cased name so passes are repeatable. False (with `error` set, if given) when the folder
// cannot be read; `names` is then empty.
bool ListTmpFiles(const std::string& folder, std::vector<std::string>& names, int* error = nullptr);

// Size of a file, or -1 when its status cannot be read (for example it vanished).
long long FileSize(const std::string& path);

// Renames `from` to `to`, failing (EEXIST) when `to` exists: a spool move never replaces a file.
// False with `error` set (if given) on any failure.
bool MoveNoReplace(const std::string& from, const std::string& to, int* error = nullptr);

// Takes the lock of `from` without waiting, then moves it as MoveNoReplace does: kBusy while a writer or
// reader holds it, kFailed when the target exists (EEXIST in `error`) or the move fails otherwise.
SpoolFileResult MoveLocked(const std::string& from, const std::string& to, int* error = nullptr);

// Takes the lock of `path` without waiting and deletes the file while holding it. With `only_if_empty`
// a file found to have content under the lock is left alone (kNotEmpty).
SpoolFileResult DeleteLocked(const std::string& path, bool only_if_empty = false, int* error = nullptr);

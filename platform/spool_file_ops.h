// spool_file_ops.h: the folder-level spool operations: listing "*.tmp" files, moves that never replace,
// and moves and deletes taken under a file's lock (see locked_file.h for the lock rule).
// Plain functions, safe from any thread.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/locked_file.h"

// True when `name` ends in ".tmp", in any case ("SMS1A.TMP" too), and has something before it.
bool IsTmpFileName(std::string_view name);

// The names (not paths) of the regular files in `folder` matching "*.tmp" without regard to case, sorted
// by upper-cased name so passes are repeatable. A symbolic link is never followed: a "*.tmp" entry that
// is not itself a regular file (link, folder, pipe, ...) is left out of `names` and, if `others` is
// given, named there (sorted too). False (with `error` set, if given) when the folder cannot be read;
// `names` and `others` are then empty.
bool ListTmpFiles(const std::string& folder, std::vector<std::string>& names, int* error = nullptr,
                  std::vector<std::string>* others = nullptr);
// As ListTmpFiles, for every entry of `folder` whatever its name ("." and ".." aside).
bool ListRegularFiles(const std::string& folder, std::vector<std::string>& names, int* error = nullptr,
                      std::vector<std::string>* others = nullptr);

// Size of a regular file, or -1 when its status cannot be read (for example it vanished) or the path
// names anything else, a symbolic link included.
long long FileSize(const std::string& path);
// Size and last change of a regular file at `path` (a link is not followed); false as FileSize's -1.
bool RegularFileStatus(const std::string& path, long long& size, WallTimePoint& changed);

// Renames `from` to `to`, failing (EEXIST) when `to` exists: a spool move never replaces a file.
// False with `error` set (if given) on any failure.
bool MoveNoReplace(const std::string& from, const std::string& to, int* error = nullptr);

// Takes the lock of `from` without waiting, then moves it as MoveNoReplace does: kBusy while a writer or
// reader holds it, kFailed when the target exists (EEXIST in `error`) or the move fails otherwise.
SpoolFileResult MoveLocked(const std::string& from, const std::string& to, int* error = nullptr);

// Moves a file named `name` into `folder` through `move(target)`, which answers 0 once moved, else the
// errno of its failure. When the name is taken there (EEXIST), a fresh "SMS" name is reserved by making
// the file, freed again and tried, up to 16 fresh names. Returns the path moved to; "" when the move
// failed otherwise or no free name turned up.
std::string MoveUnderFreeName(const std::string& folder, const std::string& name,
                              const std::function<int(const std::string& target)>& move);

// Takes the lock of `path` without waiting and deletes the file while holding it. With `only_if_empty`
// a file found to have content under the lock is left alone (kNotEmpty).
SpoolFileResult DeleteLocked(const std::string& path, bool only_if_empty = false, int* error = nullptr);

// Deletes an abandoned empty file: under its lock (taken without waiting), only while it is still empty
// (kNotEmpty otherwise) and last changed before `changed_before` (kTooRecent otherwise). A writer that
// has just made the file and is about to fill it either holds the lock (kBusy) or made it too recently.
SpoolFileResult DeleteAbandonedEmpty(const std::string& path, WallTimePoint changed_before,
                                     int* error = nullptr);

// instance_files.h: folders and files of the instance folder, made only where they are missing.
#pragma once
#include <sys/types.h>
#include <string>

#include "tools/setup/setup_report.h"

// Where everything of one instance lives; all paths absolute, without a trailing "/".
struct InstancePaths {
    explicit InstancePaths(const std::string& home);

    std::string Home;
    std::string SmsSpool;  // spool/Kestlebury: the feeder threads find the spool root by this name
    std::string MailSpool;
    std::string ErrorSpool;
    std::string RequestSpool;
    std::string Logs;
    std::string Run;
    std::string Keys;
    std::string Dev;
    std::string DeploymentConf;
    std::string OdbcIni;
    std::string OdbcinstIni;
    std::string Database;  // vantrell.db

    // logs/<module>: the debug log folder of one module.
    std::string ModuleLogs(const std::string& module) const { return Logs + "/" + module; }
};

// Creates the folder (not its parents) when missing and reports it as created. An existing folder is
// left as it is, except that `tighten` narrows its mode to `mode`. False (reported) when it cannot be
// made or the name is taken by something that is not a folder.
bool MakeFolder(const std::string& path, mode_t mode, SetupReport& report, bool tighten = false);

// Writes `bytes` to `path` with `mode` only when no file of that name exists, or only an empty one; a
// file with content is never changed and is reported as kept. The file appears complete or not at all:
// it is written and synced under a temporary name, then linked to its name (which fails rather than
// replace), or renamed over the empty file. False (reported) when it cannot be written.
bool WriteFileIfMissing(const std::string& path, const std::string& bytes, mode_t mode,
                        const std::string& label, SetupReport& report);

// Replaces the content of the file `path` by `bytes`, keeping the mode, owner and group of `original`
// (the file's own status): written and synced under a temporary name, then renamed over it, so a
// reader finds the old file or the new one, whole. A file whose owner cannot be kept (setup run by
// another user) is left as it was: a program running as its owner must still be able to read it.
// Reports nothing on success; false (reported) when it cannot.
bool ReplaceFileContent(const std::string& path, const std::string& bytes, const struct stat& original,
                        const std::string& label, SetupReport& report);

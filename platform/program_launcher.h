// program_launcher.h: starting the programs the configuration names (wizards, plug-in programs, reload
// programs). Always posix_spawn with an argument vector, never a shell, and only an absolute path to an
// existing, executable regular file, so a registry value can never become a command line.
#pragma once
#include <string>
#include <vector>

#include <sys/types.h>

// Stateless; safe from any thread.
namespace ProgramLauncher {

// Empty when `path` may be started, else why not ("not an absolute path", "not found", "not a regular
// file", "not executable").
std::string CheckProgram(const std::string& path);

// Starts `path` with `argv` (argv[0] included; empty means { path }) in `work_dir` ("" keeps the
// current folder), inheriting the environment but not the caller's blocked or ignored signals. The child's
// pid in `pid`. False, with the reason in `error`, when the path is refused or the system cannot start it.
bool Start(const std::string& path, const std::vector<std::string>& argv, const std::string& work_dir,
           pid_t& pid, std::string& error);

// Start for a program nobody waits for: a thread of its own reaps it when it ends. `error` may hold a
// note even on success, when that thread could not be made.
bool StartDetached(const std::string& path, const std::vector<std::string>& argv, const std::string& work_dir,
                   pid_t& pid, std::string& error);

// Waits for a started child, without a time limit. True with its exit status in `exit_code` when it
// exited normally; false when it was killed by a signal or cannot be waited for (`error` says which).
bool Wait(pid_t pid, int& exit_code, std::string& error);

// Start and Wait together.
bool RunAndWait(const std::string& path, const std::vector<std::string>& argv, int& exit_code,
                std::string& error);

}  // namespace ProgramLauncher

/*
 * Starts external programs by absolute path through posix_spawn, with an argument vector and no
 * shell. CheckProgram vets the path, and Start spawns the program with the child's signal mask
 * cleared and its handlers reset to default. Wait reaps one child and reads its exit code.
 * StartDetached hands the reaping to a detached thread, and RunAndWait chains Start and Wait.
 */
#include "platform/program_launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include "platform/system_error.h"

extern char** environ;

namespace ProgramLauncher {

// Checks run in order and return the first failure; stat follows symbolic links, so a link to an
// executable file passes.
std::string CheckProgram(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return "not an absolute path";
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return "not found (" + SystemErrorText(errno) + ")";
    }
    if (!S_ISREG(status.st_mode)) {
        return "not a regular file";
    }
    if (::access(path.c_str(), X_OK) != 0) {
        return "not executable";
    }
    return "";
}

bool Start(const std::string& path, const std::vector<std::string>& argv, const std::string& work_dir,
           pid_t& pid, std::string& error) {
    error = CheckProgram(path);
    if (!error.empty()) {
        error = path + ": " + error;
        return false;
    }
    // posix_spawn needs char* pointers, so the arguments are copied. arg_pointers point into args,
    // which stays alive past the spawn, and the list ends with the nullptr the call requires.
    std::vector<std::string> args = argv.empty() ? std::vector<std::string>{path} : argv;
    std::vector<char*> arg_pointers;
    for (auto& arg : args) {
        arg_pointers.push_back(arg.data());
    }
    arg_pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!work_dir.empty()) {
        // The folder changes in the child before the program runs, so the caller's folder stays as
        // it was.
        posix_spawn_file_actions_addchdir_np(&actions, work_dir.c_str());
    }
    // The host blocks SIGINT and SIGTERM in its threads to take them in one place; a program it starts
    // must not inherit that, or a plain kill would leave it running.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t every;
    sigfillset(&every);
    // SIGKILL and SIGSTOP cannot have their handling changed, so they are left out of the set
    // reset to default.
    sigdelset(&every, SIGKILL);
    sigdelset(&every, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &every);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // posix_spawn returns an error number rather than setting errno, so result is passed to
    // SystemErrorText.
    int result = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, arg_pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        error = path + ": cannot be started: " + SystemErrorText(result);
        return false;
    }
    return true;
}

bool Wait(pid_t pid, int& exit_code, std::string& error) {
    int status = 0;
    pid_t done;
    // A signal that interrupts the wait is not an end of the child, so the wait is retried.
    do {
        done = ::waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done < 0) {
        error = "waiting for the program failed: " + SystemErrorText(errno);
        return false;
    }
    if (WIFEXITED(status)) {
        exit_code = WEXITSTATUS(status);
        return true;
    }
    // 0 stands for a status that names no terminating signal.
    error = "the program ended by signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return false;
}

bool StartDetached(const std::string& path, const std::vector<std::string>& argv, const std::string& work_dir,
                   pid_t& pid, std::string& error) {
    if (!Start(path, argv, work_dir, pid, error)) {
        return false;
    }
    // Nobody waits for the program's end: this thread does, so it never stays a zombie.
    try {
        // The thread takes pid by value and outlives this call; it retries only on EINTR and
        // discards the status.
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error& failure) {
        error = path + ": started, but its end cannot be awaited: " + failure.what();
    }
    return true;
}

bool RunAndWait(const std::string& path, const std::vector<std::string>& argv, int& exit_code,
                std::string& error) {
    pid_t pid = 0;
    // Wait runs only when Start succeeded; the child starts in the current folder.
    return Start(path, argv, "", pid, error) && Wait(pid, exit_code, error);
}

}  // namespace ProgramLauncher

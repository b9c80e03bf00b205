/*
 * Starts a program with posix_spawn, with its standard output and error both sent into one pipe.
 * This object keeps the read end and gathers what the child writes into m_strOutput. ReadSome is
 * the only reader. AwaitOutput calls it until the text has turned up often enough, and Wait calls
 * it while reaping the child and then drains the rest. The destructor kills a child that is still
 * running and reaps it through Wait before closing the pipe.
 */
#include "testing/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
    int fds[2];
    // Both pipe ends are close-on-exec, but dup2 into 1 and 2 makes copies without the flag, so
    // the child keeps only its standard output and error on the pipe.
    if (args.empty() || ::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // The extra entries come first, so they win over the inherited ones of the same name.
    std::vector<std::string> env_text(extra_env);
    for (char** e = environ; *e != nullptr; ++e) {
        env_text.emplace_back(*e);
    }
    std::vector<char*> env;
    for (auto& text : env_text) {
        env.push_back(text.data());
    }
    env.push_back(nullptr);
    // The arguments are copied because exec takes non-const char*. posix_spawn uses argv[0] as the
    // path, without a PATH search.
    std::vector<std::string> arg_text(args);
    std::vector<char*> argv;
    for (auto& text : arg_text) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    if (::posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) {
        m_Pid = -1;
    }
    // After the spawn the parent drops its write end, so a read returns 0 once every holder in the
    // child has gone.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    m_nOut = fds[0];
}

ChildProcess::~ChildProcess() {
    if (m_Pid > 0) {
        ::kill(m_Pid, SIGKILL);
        Wait();
    }
    if (m_nOut >= 0) {
        ::close(m_nOut);
    }
}

void ChildProcess::Signal(int number) {
    if (m_Pid > 0) {
        ::kill(m_Pid, number);
    }
}

bool ChildProcess::AwaitOutput(const std::string& text, int count, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Occurrences(text) < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // ReadSome is false both on a poll timeout and at end of file, so a child that exits early
        // ends the wait at once rather than after `limit`.
        if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) {
            return Occurrences(text) >= count;
        }
    }
    return true;
}

int ChildProcess::Wait() {
    // The output is read while waiting: a child that writes more than the pipe holds would otherwise
    // block on its write and never exit.
    if (m_Pid <= 0) {
        return -1;
    }
    int status = 0;
    bool reaped = false;
    for (;;) {
        const pid_t done = ::waitpid(m_Pid, &status, WNOHANG);
        if (done == m_Pid) {
            reaped = true;
            break;
        }
        // EINTR just retries. Any other error leaves the loop with reaped false, so Wait returns
        // -1.
        if (done < 0 && errno != EINTR) {
            break;
        }
        if (!ReadSome(50)) {
            ::usleep(10 * 1000);  // nothing to read, or the pipe was closed before the exit
        }
    }
    m_Pid = -1;
    while (ReadSome(1000)) {
    }
    return reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ChildProcess::Occurrences(const std::string& part) const {
    int count = 0;
    // The search resumes one past each match, so overlaps count: "aa" occurs twice in "aaa".
    for (auto at = m_strOutput.find(part); at != std::string::npos; at = m_strOutput.find(part, at + 1)) {
        ++count;
    }
    return count;
}

bool ChildProcess::ReadSome(int timeout_ms) {
    pollfd entry{m_nOut, POLLIN, 0};
    if (::poll(&entry, 1, timeout_ms) <= 0) {
        return false;
    }
    char buffer[4096];
    const ssize_t n = ::read(m_nOut, buffer, sizeof buffer);
    if (n <= 0) {
        return false;
    }
    m_strOutput.append(buffer, static_cast<std::size_t>(n));
    return true;
}

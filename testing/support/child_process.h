// child_process.h: a program started by a test, its standard output and error read through one pipe.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// Owned by one test. Started with an argument vector (args[0] is the program's path) and the test's
// environment plus `extra_env` ("NAME=value", taking precedence); killed if still running when the
// object goes. Not copyable.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& extra_env);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_Pid > 0; }
    const std::string& Output() const { return m_strOutput; }
    void Signal(int number);
    // Reads output until it holds `text` (`count` times) or `limit` ran out.
    bool AwaitOutput(const std::string& text, std::chrono::seconds limit) {
        return AwaitOutput(text, 1, limit);
    }
    bool AwaitOutput(const std::string& text, int count, std::chrono::seconds limit);
    // Waits for the exit and reads what is left; the exit status, or -1 when it did not exit normally.
    int Wait();
    int Occurrences(const std::string& part) const;

private:
    bool ReadSome(int timeout_ms);

    pid_t m_Pid = -1;
    int m_nOut = -1;
    std::string m_strOutput;
};

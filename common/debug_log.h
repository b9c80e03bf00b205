// debug_log.h: the plain-text debug log each module writes, switched on and placed per module in the
// registry ("Debug Logs\<module>": LogDir, LoggingLevel 1).
#pragma once
#include <atomic>
#include <mutex>
#include <string>

// One per module for the whole process (a component may own one more), owned by the module that opens
// it. Open and Close run on the loader's thread while no other thread writes; Write is safe from any
// thread. Owns the log file. Not copyable.
//
// Lines end in a plain "\n": on this platform text files carry no carriage returns, and the log is
// read with the usual text tools.
class CDebugLog {
public:
    CDebugLog();
    virtual ~CDebugLog();  // closes the log
    CDebugLog(const CDebugLog&) = delete;
    CDebugLog& operator=(const CDebugLog&) = delete;

    // Reads the settings below `root` + "\Debug Logs\" + `module` and, when LoggingLevel is 1, opens
    // the file named by the minute (in `fixed` mode: the file LogDir itself) for appending, creating
    // it with mode 0640, and writes the banner. A start within the same minute, or another module
    // logging into the same folder, adds its banner and lines after those already there. A missing
    // key, value or folder leaves the log closed, without a message.
    void Open(const std::string& root, const std::string& module, bool fixed = false);
    // Appends "[<thread id>] " + `text` + "\n" (with a UTC time stamp before the text when
    // m_bTimeStamp is set) as one unit, flushed at once. Does nothing when the log is closed.
    void Write(const std::string& text);
    // Closes the file when open.
    void Close();

    bool IsOpen() const { return m_bOpen.load(std::memory_order_acquire); }
    // The file the log writes to ("" before Open).
    std::string LogFilePath() const;

    bool m_bTimeStamp = false;  // set before Open; read by every Write

private:
    void ReadSettings();
    void WriteBanner(int day, int month, int year, int hour, int minute);
    void WriteAll(const std::string& bytes);  // caller holds m_Lock

    mutable std::mutex m_Lock;  // serialises lines and open/close
    std::atomic<bool> m_bOpen{false};
    std::string m_strLogDir;  // from the registry; read-only once open
    unsigned int m_nLoggingLevel = 0;
    int m_nFile = -1;  // guarded by m_Lock
    std::string m_strModule;
    std::string m_strSettingsKey;  // root + "\Debug Logs"
    std::string m_strFilePath;     // guarded by m_Lock
};

// Format-taking trace routine that does nothing; kept so trace calls cost nothing.
void DebugTrace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

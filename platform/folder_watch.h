// folder_watch.h: tells a waiting thread that files in a folder changed size (written, closed after
// writing, moved in). Subfolders are not watched; add each one that matters.
#pragma once
#include <atomic>
#include <string>
#include <thread>

class WakeEvent;

// Owned by the thread object that waits for the changes (a spooler); it opens and closes the watch on
// its own thread. Owns an inotify descriptor, an eventfd and a small watcher thread that waits on both:
// each change sets the borrowed WakeEvent (which the owner waits on through Clock::WaitFor, together with
// its other reasons to wake), the eventfd ends the watcher at Close. Not copyable.
//
// The owner "re-arms" by resetting its event before it lists the folder again; a change that arrives
// after the reset sets it again, so none is lost.
class FolderWatch {
public:
    FolderWatch() = default;
    ~FolderWatch();  // Close()
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Starts watching `folder`; `changed` must outlive the watch. False (with LastError() set) when the
    // folder is missing, not a folder or not readable, or the watch cannot be made.
    bool Open(const std::string& folder, WakeEvent& changed);
    // Watches one more folder with the same event. False when the watch is not open or the folder
    // cannot be watched.
    bool AddFolder(const std::string& folder);
    // Ends the watcher thread and closes the descriptors; safe to call twice.
    void Close();

    bool IsOpen() const { return m_nInotify >= 0; }
    int LastError() const { return m_nLastError; }

private:
    void WatchLoop();

    int m_nInotify = -1;  // owner's thread; the watcher only reads from it
    int m_nStopFd = -1;   // eventfd; written by Close
    WakeEvent* m_pChanged = nullptr;
    std::thread m_Watcher;
    int m_nLastError = 0;
};

// folder_changes.h: which of a few folders may have changed since the caller last looked, so a scan can
// skip listing one that has not. Polled on the caller's own thread; no watcher thread.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// One inotify descriptor with one watch per folder. A folder counts as changed until it is watched,
// whenever the watch is lost (the folder deleted or moved away), and for good once the event queue
// overflowed or the watch could not be made at all: without a watch the caller lists every time.
// Spooler thread only; not copyable.
class FolderChanges {
public:
    FolderChanges() = default;
    ~FolderChanges();  // Close()
    FolderChanges(const FolderChanges&) = delete;
    FolderChanges& operator=(const FolderChanges&) = delete;

    // Watches `folders` (numbered by their place in the list), every one counted as changed. A folder
    // missing now is watched from the first MarkClean that finds it.
    void Open(const std::vector<std::string>& folders);
    void Close();

    const std::vector<std::string>& Folders() const { return m_Folders; }
    // Reads the events pending now; MayHaveChanged answers from what was read.
    void TakeEvents();
    // True unless folder `index` is watched and nothing was created, written, moved in or lost there
    // since its last MarkClean, as far as TakeEvents has read.
    bool MayHaveChanged(std::size_t index) const;
    // Call right before listing folder `index`: a change during or after the listing counts again.
    void MarkClean(std::size_t index);

private:
    void Drop(int watch);
    void GiveUp();

    int m_nInotify = -1;
    std::vector<std::string> m_Folders;
    std::vector<int> m_Watches;  // -1: not watched
    std::vector<bool> m_Changed;
};

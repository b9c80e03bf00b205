#include "platform/folder_changes.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// What can turn a folder without work into one with work: a file made, written or moved in; and the
// folder itself going away, after which the path names something else.
constexpr std::uint32_t kMask =
    IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

FolderChanges::~FolderChanges() {
    Close();
}

void FolderChanges::Open(const std::vector<std::string>& folders) {
    Close();
    m_Folders = folders;
    m_Watches.assign(folders.size(), -1);
    m_Changed.assign(folders.size(), true);
    m_nInotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

void FolderChanges::Close() {
    if (m_nInotify >= 0) {
        ::close(m_nInotify);
        m_nInotify = -1;
    }
    m_Folders.clear();
    m_Watches.clear();
    m_Changed.clear();
}

bool FolderChanges::MayHaveChanged(std::size_t index) const {
    if (index >= m_Folders.size()) {
        return true;
    }
    return m_nInotify < 0 || m_Watches[index] < 0 || m_Changed[index];
}

void FolderChanges::MarkClean(std::size_t index) {
    if (index >= m_Folders.size()) {
        return;
    }
    // An event still queued from before is read later and only costs one more listing.
    if (m_nInotify < 0) {
        return;
    }
    if (m_Watches[index] < 0) {
        // Watched before it is listed, so nothing that arrives after the listing is missed.
        m_Watches[index] = ::inotify_add_watch(m_nInotify, m_Folders[index].c_str(), kMask);
        if (m_Watches[index] < 0) {
            return;  // missing or not a folder: listed every time until it can be watched
        }
    }
    m_Changed[index] = false;
}

void FolderChanges::TakeEvents() {
    if (m_nInotify < 0) {
        return;
    }
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(m_nInotify, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;  // EAGAIN: nothing more pending
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof(event));
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                // Changes were lost: nothing the watch says can be trusted from here on.
                GiveUp();
                return;
            }
            for (std::size_t i = 0; i < m_Watches.size(); ++i) {
                if (m_Watches[i] == event.wd) {
                    m_Changed[i] = true;
                }
            }
            if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0) {
                Drop(event.wd);
            }
        }
    }
}

void FolderChanges::Drop(int watch) {
    // Two folder names may lead to one folder, and so to one watch.
    bool any = false;
    for (std::size_t i = 0; i < m_Watches.size(); ++i) {
        if (m_Watches[i] == watch) {
            m_Watches[i] = -1;
            m_Changed[i] = true;
            any = true;
        }
    }
    if (any) {
        ::inotify_rm_watch(m_nInotify, watch);  // a moved folder's watch would follow it elsewhere
    }
}

void FolderChanges::GiveUp() {
    ::close(m_nInotify);
    m_nInotify = -1;
    m_Changed.assign(m_Changed.size(), true);
}

/*
 * Runs a background thread that waits on an inotify descriptor and an eventfd, and sets the
 * caller's WakeEvent once per burst of size-changing events. Open builds the descriptors and first
 * watch before starting the thread, AddFolder adds watches to the same descriptor, and Close
 * signals the eventfd, joins the thread, then closes the descriptors.
 */
#include "platform/folder_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "platform/system_error.h"
#include "platform/wake_event.h"

namespace {

// "Size changed": content written or finished, or a complete file moved in from elsewhere.
constexpr std::uint32_t kWatchMask = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR;

}  // namespace

FolderWatch::~FolderWatch() {
    Close();
}

bool FolderWatch::Open(const std::string& folder, WakeEvent& changed) {
    Close();
    m_nInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_nInotify < 0) {
        m_nLastError = errno;
        std::fprintf(stderr, "folder watch: inotify_init1 failed: %s\n",
                     SystemErrorText(m_nLastError).c_str());
        return false;
    }
    m_nStopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_nStopFd < 0 || inotify_add_watch(m_nInotify, folder.c_str(), kWatchMask) < 0) {
        m_nLastError = errno;
        // Close releases whatever descriptors were made; no thread runs yet, so nothing is joined.
        Close();
        return false;
    }
    // Set before the thread starts, and starting the thread orders this store before anything
    // WatchLoop reads.
    m_pChanged = &changed;
    try {
        m_Watcher = std::thread(&FolderWatch::WatchLoop, this);
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "folder watch: cannot start the watcher: %s\n", error.what());
        m_nLastError = error.code().value();
        Close();
        return false;
    }
    return true;
}

bool FolderWatch::AddFolder(const std::string& folder) {
    if (m_nInotify < 0) {
        return false;
    }
    if (inotify_add_watch(m_nInotify, folder.c_str(), kWatchMask) < 0) {
        m_nLastError = errno;
        return false;
    }
    return true;
}

void FolderWatch::Close() {
    if (m_Watcher.joinable()) {
        std::uint64_t one = 1;
        // Any non-zero count makes the eventfd readable, which wakes the poll in WatchLoop.
        if (write(m_nStopFd, &one, sizeof(one)) != static_cast<ssize_t>(sizeof(one))) {
            std::fprintf(stderr, "folder watch: cannot wake the watcher: %s\n",
                         SystemErrorText(errno).c_str());
        }
        // The descriptors are closed only after the join, so the loop never polls or reads one
        // already closed.
        m_Watcher.join();
    }
    if (m_nInotify >= 0) {
        close(m_nInotify);
        m_nInotify = -1;
    }
    if (m_nStopFd >= 0) {
        close(m_nStopFd);
        m_nStopFd = -1;
    }
    m_pChanged = nullptr;
}

void FolderWatch::WatchLoop() {
    // Big enough for many events at once; the events themselves are not needed, only that they came.
    alignas(inotify_event) char buffer[8192];
    pollfd fds[2] = {{m_nInotify, POLLIN, 0}, {m_nStopFd, POLLIN, 0}};
    for (;;) {
        int ready = poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "folder watch: poll failed: %s\n", SystemErrorText(errno).c_str());
            return;
        }
        // The stop request is checked first, so the loop ends even with events still pending.
        if (fds[1].revents != 0) {
            return;
        }
        if (fds[0].revents != 0) {
            bool any = false;
            // The descriptor is non-blocking, so reading stops at -1 once the queue is drained; a
            // burst of events therefore sets the event just once.
            while (read(m_nInotify, buffer, sizeof(buffer)) > 0) {
                any = true;
            }
            if (any) {
                m_pChanged->Set();
            }
        }
    }
}

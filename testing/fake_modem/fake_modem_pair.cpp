// fake_modem_pair.cpp: the fake modem's pseudo-terminal pair: opening it with the slave side in raw
// mode, the link to it, the watch that counts other users' opens, and the hang-up that brings a new
// pair under the same link.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system_error.h"
#include "testing/fake_modem/fake_modem.h"

bool FakeModem::OpenPair(std::string* error) {
    auto fail = [&](const char* step) {
        if (error != nullptr) {
            *error = std::string(step) + ": " + SystemErrorText(errno);
        }
        return false;
    };
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    {
        std::lock_guard<std::mutex> writing(m_WriteLock);  // Send may write from another thread
        m_nMaster = master;
    }
    if (m_nMaster < 0 || ::grantpt(m_nMaster) != 0 || ::unlockpt(m_nMaster) != 0) {
        return fail("cannot open a pseudo-terminal");
    }
    char name[128];
    if (::ptsname_r(m_nMaster, name, sizeof name) != 0) {
        return fail("cannot name the pseudo-terminal");
    }
    m_strDevice = name;
    m_nSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (m_nSlave < 0 || ::tcgetattr(m_nSlave, &settings) != 0) {
        return fail("cannot open the slave side");
    }
    ::cfmakeraw(&settings);
    if (::tcsetattr(m_nSlave, TCSANOW, &settings) != 0) {
        return fail("cannot set raw mode");
    }
    const int flags = ::fcntl(m_nMaster, F_GETFL);
    if (flags < 0 || ::fcntl(m_nMaster, F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail("cannot make the master side non-blocking");
    }
    // Every open of the slave side after the modem's own is another user's connection. Closes are
    // watched too: the watch would fold two opens in a row into one event. Without a watch (the
    // system's limit reached) the modem still works; it counts no connections then.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch >= 0 && ::inotify_add_watch(watch, name, IN_OPEN | IN_CLOSE) < 0) {
        ::close(watch);
        watch = -1;
    }
    if (watch < 0) {
        Log("-- cannot watch the slave side: " + SystemErrorText(errno));
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    m_nWatch = watch;
    return true;
}

void FakeModem::ClosePair() {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_nWatch >= 0) {
            CountOpens();
            ::close(m_nWatch);
            m_nWatch = -1;
        }
    }
    std::lock_guard<std::mutex> writing(m_WriteLock);
    for (int* fd : {&m_nSlave, &m_nMaster}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void FakeModem::Reopen() {
    Log("-- hang-up");
    ClosePair();
    std::string error;
    std::string link;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Held.clear();  // answers for the line that is gone
        link = m_strLink;
    }
    if (!OpenPair(&error) || (!link.empty() && !LinkAs(link, &error))) {
        Log("-- cannot come back: " + error);
    }
    m_strLine.clear();
    m_bTakingPdu = false;
    m_nTextLeft = 0;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        ++m_nRestarts;
    }
    m_Received.notify_all();
}

bool FakeModem::LinkAs(const std::string& path, std::string* error) {
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            if (error != nullptr) {
                *error = path + " exists and is not a link";
            }
            return false;
        }
        ::unlink(path.c_str());
    }
    if (::symlink(m_strDevice.c_str(), path.c_str()) != 0) {
        if (error != nullptr) {
            *error = "cannot link " + path + ": " + SystemErrorText(errno);
        }
        return false;
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    m_strLink = path;
    return true;
}

void FakeModem::CountOpens() const {
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t n = ::read(m_nWatch, events, sizeof events);
        if (n <= 0) {
            return;
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event event{};
            std::memcpy(&event, events + at, sizeof event);
            m_nOpens += (event.mask & IN_OPEN) != 0 ? 1 : 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
}

int FakeModem::Connections() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_nWatch >= 0) {
        CountOpens();
    }
    return m_nOpens;
}

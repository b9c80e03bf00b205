// main.cpp: the host program. "vantrell --headless" runs the whole host without windows: message boxes
// go to standard error and the debug log, posted notices are printed one per line, and SIGTERM or
// SIGINT shut it down as closing the main window while logged in does.
#include <dlfcn.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/core/host_log.h"
#include "host/core/vantrell_app.h"
#include "platform/cp1252.h"
#include "platform/instance_home.h"

namespace {

constexpr const char* kUsage = "usage: vantrell --headless\n";

// One line per notice: time, action and information, as the log windows show them.
void PrintNotice(const EventNotice& notice) {
    std::string line = notice.Time.Format("%d/%m/%Y %H:%M:%S") + " | " + ActionText(notice.Action);
    if (notice.Info) {
        line += " | " + *notice.Info;
    }
    line = Cp1252ToUtf8(line) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// The headless face of the host: no windows and no login dialog.
class HeadlessFrontEnd : public HostFrontEnd {
public:
    bool CreateMainFrame(CMainFrameController& frame) override {
        frame.m_NoticeListener = PrintNotice;
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (!headless) {
        std::fputs("vantrell: this build has no windows; run it with --headless\n", stderr);
        std::fputs(kUsage, stderr);
        return 2;
    }

    // The SQLite driver loads the ODBC installer library for its data-source lookups and the driver
    // manager unloads both with the connection, stranding the installer's cached ini entries. The host
    // serves one instance for its whole life, so the library simply stays.
    ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);

    // Block the stop signals before any thread exists, so every thread inherits the mask and they
    // arrive only through the signal descriptor, on this thread.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    const int signal_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signal_fd < 0) {
        std::perror("vantrell: signalfd");
        return 1;
    }

    QCoreApplication application(argc, argv);
    HeadlessFrontEnd front_end;
    int exit_code = 0;
    {
        CVantrellApp vantrell(front_end, InstancePath("logs"));
        if (!vantrell.InitInstance()) {
            exit_code = 1;
        } else {
            QSocketNotifier notifier(signal_fd, QSocketNotifier::Read);
            QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
                signalfd_siginfo info{};
                while (::read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                }
                notifier.setEnabled(false);
                // What closing the main window while logged in does: stop every plug-in, unload,
                // close the data source, write the statistics file's stop row.
                vantrell.MainFrame()->CloseServices();
                QCoreApplication::quit();
            });
            QCoreApplication::exec();
            exit_code = vantrell.ExitInstance();
        }
    }
    ::close(signal_fd);
    return exit_code;
}

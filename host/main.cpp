// main.cpp: the host program. "vantrell" opens the operator's console window (it needs a display);
// "vantrell --headless" runs the whole host without windows: message boxes go to standard error and the
// debug log, posted notices are printed one per line. In both, SIGTERM or SIGINT shut the host down as
// closing the main window while logged in does.
#include <dlfcn.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/vantrell_settings.h"
#include "host/core/headless_output.h"
#include "host/core/host_log.h"
#include "host/core/vantrell_app.h"
#include "host/gui/splash_window.h"
#include "host/gui/windowed_host.h"
#include "platform/display_check.h"
#include "platform/instance_home.h"

namespace {

constexpr const char* kUsage =
    "usage: vantrell [--headless] [--nosplash]\n"
    "Runs the gateway of the instance folder $VANTRELL_HOME (default /var/lib/vantrell; vantrell-setup\n"
    "makes one) until Ctrl+C or SIGTERM.\n"
    "  --headless   no windows: notices are printed on standard output, message boxes go to standard\n"
    "               error and the debug log\n"
    "  --nosplash   no start-up picture before the console\n"
    "  --help       this text\n"
    "Without --headless the operator's console opens; it needs a display (DISPLAY or WAYLAND_DISPLAY),\n"
    "or a virtual one: xvfb-run vantrell.\n";

// One line per notice: time, action and information, as the log windows show them.
void PrintNotice(const EventNotice& notice) {
    const std::string line = NoticeLine(notice);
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
    bool splash = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(argv[i], "--nosplash") == 0) {
            splash = false;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "vantrell: unknown argument \"%s\"\n%s", argv[i], kUsage);
            return 2;
        }
    }
    // Asked before Qt starts: without a display Qt aborts the process.
    if (!headless && !HasDisplay()) {
        std::fputs(
            "vantrell: no display found (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset); run "
            "it with --headless for no windows, or under a virtual display: xvfb-run vantrell\n",
            stderr);
        return 2;
    }
    if (!CheckInstanceFolder("vantrell", InstanceHome())) {
        return 1;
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

    std::unique_ptr<QCoreApplication> application;
    if (headless) {
        application = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        application = std::make_unique<QApplication>(argc, argv);
        CSplashWindow::EnableSplashScreen(splash);
    }
    HeadlessFrontEnd headless_front_end;
    std::unique_ptr<WindowedFrontEnd> windowed_front_end;
    if (!headless) {
        windowed_front_end = std::make_unique<WindowedFrontEnd>();
    }
    HostFrontEnd& front_end = headless ? static_cast<HostFrontEnd&>(headless_front_end) : *windowed_front_end;
    int exit_code = 0;
    {
        CVantrellApp vantrell(front_end, InstancePath("logs"));
        if (windowed_front_end) {
            windowed_front_end->SetApplication(&vantrell);
        }
        // Watched from the start, so that a stop during the start-up login dialog ends the host too.
        bool stop_requested = false;
        QSocketNotifier notifier(signal_fd, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
            signalfd_siginfo info{};
            while (::read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
            notifier.setEnabled(false);
            stop_requested = true;
            // What closing the main window while logged in does: stop every plug-in, unload,
            // close the data source, write the statistics file's stop row.
            if (vantrell.MainFrame() != nullptr) {
                vantrell.MainFrame()->CloseServices();
            }
            QCoreApplication::exit(0);  // leaves a modal dialog's loop as well
        });
        if (!vantrell.InitInstance()) {
            exit_code = stop_requested ? 0 : 1;
            if (headless && !stop_requested) {
                std::fputs(
                    SilentStartFailureText(vantrell.Outcome(), AppSettings(), vantrell.RegistryFailure())
                        .c_str(),
                    stderr);
            }
        } else {
            // The console runs until its main window closes (only while somebody is logged in).
            if (!stop_requested) {
                QCoreApplication::exec();
            }
            exit_code = vantrell.ExitInstance();
        }
    }
    ::close(signal_fd);
    return exit_code;
}

// pendlewick: the configuration wizard. Exits with 0 only when the configuration was stored, which
// is what the host's first-run check records as done.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "platform/display_check.h"
#include "platform/instance_home.h"
#include "wizard/frm_wizard.h"

namespace {

constexpr const char* kUsage =
    "usage: pendlewick\n"
    "The configuration wizard: asks for the message centre, the modem port and the message size of the\n"
    "instance folder $VANTRELL_HOME (default /var/lib/vantrell; vantrell-setup makes one) and stores\n"
    "them in its registry. Exits with 0 only when the configuration was stored.\n"
    "It is a window and needs a display (DISPLAY or WAYLAND_DISPLAY), or a virtual one:\n"
    "xvfb-run pendlewick. The same values can be set without windows with vantrell-reg.\n"
    "  --help   this text\n";

}  // namespace

int main(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "pendlewick: unknown argument \"%s\"\n%s", argv[i], kUsage);
        return 2;
    }
    // Asked before Qt starts: without a display Qt aborts the process.
    if (!HasDisplay()) {
        std::fputs(
            "pendlewick: no display found (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset); the "
            "wizard is a window: run it on a desktop or under a virtual display (xvfb-run pendlewick), "
            "or set its values with vantrell-reg\n",
            stderr);
        return 2;
    }
    // The wizard writes the instance's registry: it never makes a registry where no instance is.
    if (!CheckInstanceFolder("pendlewick", InstanceHome())) {
        return 1;
    }
    QApplication application(argc, argv);
    frmWizard wizard(WizardEnvironment::ForThisProgram());
    wizard.show();
    wizard.exec();
    return wizard.ExitCode();
}

// pendlewick: the configuration wizard. Exits with 0 only when the configuration was stored, which
// is what the host's first-run check records as done.
#include <QApplication>

#include "wizard/frm_wizard.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    frmWizard wizard(WizardEnvironment::ForThisProgram());
    wizard.show();
    wizard.exec();
    return wizard.ExitCode();
}

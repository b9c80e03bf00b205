// quenbridge_exports.cpp: the two exports of Quenbridge.so, the serial port library the modem
// channels load by the path in the registry value QuenbridgeDll. No exception leaves them.
#include "serial/quenbridge_library.h"
#include "serial/quenbridge_log.h"

extern "C" __attribute__((visibility("default"))) CSerialLibraryObject* GetQuenbridge() {
    try {
        return AcquireQuenbridge();
    } catch (...) {
        return nullptr;
    }
}

extern "C" __attribute__((visibility("default"))) void FreeQuenbridge(CSerialLibraryObject* object) {
    try {
        ReleaseQuenbridge(object);
    } catch (...) {
        QuenbridgeLog().Write("\n FreeQuenbridge - failed");
    }
}

#include "host/core/registry_result.h"

#include "host/core/host_log.h"

bool CheckRegistryResult(DWORD code) {
    if (code == kRegistrySuccess) {
        return true;
    }
    if (code == kRegistryAccessDenied) {
        HostMessageBox("Access Denied in Reading Registry Key");
    } else {
        HostMessageBox("Error in Reading Registry Key");
    }
    return false;
}

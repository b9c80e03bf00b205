// quenbridge_binding.cpp: loading the serial port library for a modem channel.
#include "common/quenbridge_binding.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "common/registry_key.h"
#include "common/registry_layout.h"

namespace RL = RegistryLayout;

QuenbridgeBinding::~QuenbridgeBinding() {
    if (m_hQuenbridge == nullptr) {
        return;
    }
    auto release = reinterpret_cast<FreeQuenbridgeFunction>(::dlsym(m_hQuenbridge, kFreeQuenbridgeExport));
    if (release != nullptr) {
        release(m_Comm);
    } else if (m_Report) {
        m_Report(kNoFunction);
    }
    m_Comm = nullptr;
    ::dlclose(m_hQuenbridge);
}

bool QuenbridgeBinding::Bind(const std::string& channels, const std::string& modem, const Report& report) {
    m_Report = report;
    auto fail = [&](const char* text, const std::string& detail) {
        m_strDetail = detail;
        if (m_Report) {
            m_Report(text);
        }
        return false;
    };

    std::string path;
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (key.OpenKey(std::string(RL::kRoot) + "\\" + channels) && key.OpenSubKey(modem)) {
        path = key.QueryStringValue(RL::Channel::kQuenbridgeDll);
    }
    // Only an absolute path to a regular file: a bare name would make the loader search its paths.
    struct stat file {};
    if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) {
        return fail(kLoadFailed, "QuenbridgeDll \"" + path + "\" is not an absolute path to a library");
    }
    m_hQuenbridge = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_hQuenbridge == nullptr) {
        const char* error = ::dlerror();
        return fail(kLoadFailed, error != nullptr ? error : path);
    }
    auto get = reinterpret_cast<GetQuenbridgeFunction>(::dlsym(m_hQuenbridge, kGetQuenbridgeExport));
    if (get == nullptr) {
        return fail(kNoFunction, path + " has no " + kGetQuenbridgeExport);
    }
    m_Comm = get();
    if (m_Comm == nullptr) {
        m_strDetail = "GetQuenbridge gave no object";
        if (m_Report && channels == RL::Feeders::kKey) {
            m_Report(kNoObject);
        }
        return false;
    }
    return true;
}

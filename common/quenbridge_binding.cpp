// quenbridge_binding.cpp: loading the serial port library for a modem channel.
#include "common/quenbridge_binding.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/peer_quote.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/format.h"
#include "platform/system_error.h"

namespace RL = RegistryLayout;

namespace {

// The most bytes of a configured path repeated in a reason.
constexpr std::size_t kMaxShownPath = 256;

// `text` as it can stand in a log line or an event: control bytes as "\xNN", the length bounded.
std::string Shown(const std::string& text) {
    return QuotePeer(EscapeControlBytes(text.substr(0, kMaxShownPath + 1)), kMaxShownPath);
}

}  // namespace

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
    const std::string value = "QuenbridgeDll of " + channels + "\\" + modem;
    const std::string library = "serial library \"" + Shown(path) + "\" (" + value + ")";
    if (path.empty()) {
        return fail(kLoadFailed, value + " names no serial library");
    }
    // Only an absolute path to a regular file: a bare name would make the loader search its paths.
    if (path[0] != '/') {
        return fail(kLoadFailed, library + " is not an absolute path");
    }
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) {
        return fail(kLoadFailed, library + ": " + SystemErrorText(errno));
    }
    if (!S_ISREG(file.st_mode)) {
        return fail(kLoadFailed, library + " is not a file");
    }
    m_hQuenbridge = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_hQuenbridge == nullptr) {
        const char* error = ::dlerror();
        return fail(kLoadFailed, library + " does not load: " +
                                     (error != nullptr ? Shown(error) : std::string("no reason given")));
    }
    auto get = reinterpret_cast<GetQuenbridgeFunction>(::dlsym(m_hQuenbridge, kGetQuenbridgeExport));
    if (get == nullptr) {
        return fail(kNoFunction, library + " has no " + kGetQuenbridgeExport);
    }
    m_Comm = get();
    if (m_Comm == nullptr) {
        m_strDetail = library + ": " + kGetQuenbridgeExport + " gave no object";
        if (m_Report && channels == RL::Feeders::kKey) {
            m_Report(kNoObject);
        }
        return false;
    }
    return true;
}

/*
 * Turns a failed registry read into what the operator sees. CheckRegistryResult passes success
 * through and otherwise shows a message box whose text depends on the code. RegistryFailureText
 * builds the detail line that names the key or value. ShownPath gives the root prefix the spelling
 * the registry file uses, whatever case the caller wrote it in.
 */
#include "host/core/registry_result.h"

#include "common/registry_layout.h"
#include "host/core/host_log.h"
#include "platform/text_case.h"

namespace {

// The path as the registry file writes it: lookups ignore case, and some callers name the root in
// capitals.
std::string ShownPath(const std::string& path) {
    const std::string root = RegistryLayout::kRoot;
    // A path that starts with the root in any case gets the root's own spelling, and the rest is
    // kept. A shorter or unrelated path is returned unchanged, and the size check comes first so
    // substr never goes past the end.
    if (path.size() >= root.size() && EqualNoCase(path.substr(0, root.size()), root)) {
        return root + path.substr(root.size());
    }
    return path;
}

}  // namespace

bool CheckRegistryResult(DWORD code, const std::string& detail) {
    if (code == kRegistrySuccess) {
        return true;
    }
    // Only access-denied gets its own text; every other failure code shares the generic one. The
    // result says only whether `code` was success.
    if (code == kRegistryAccessDenied) {
        HostMessageBox("Access Denied in Reading Registry Key", kHostCaption, detail);
    } else {
        HostMessageBox("Error in Reading Registry Key", kHostCaption, detail);
    }
    return false;
}

std::string RegistryFailureText(DWORD code, const std::string& key_path, const std::string& value,
                                const char* type, std::size_t max_chars) {
    const std::string key = ShownPath(key_path) + ": ";
    const std::string named = "value " + value;
    // Invalid-parameter and more-data get their own wording only when the value is named, and
    // invalid-parameter also needs `type`; otherwise they fall through to the generic text. For
    // example, more-data with value "Path" and max_chars 260 gives "<key>: value Path is longer
    // than 260 characters".
    switch (code) {
        case kRegistryNotFound:
            return key + (value.empty() ? "no such key" : "no " + named);
        case kRegistryAccessDenied:
            return key + (value.empty() ? "" : named + ": ") + "access denied";
        case kRegistryInvalidParameter:
            if (!value.empty() && type != nullptr) {
                return key + named + " is not a " + type;
            }
            break;
        case kRegistryMoreData:
            if (!value.empty()) {
                return key + named + " is longer than " + std::to_string(max_chars) + " characters";
            }
            break;
        default:
            break;
    }
    // Every other case, including an unnamed value, keeps the numeric code so the operator can
    // look it up.
    return key + (value.empty() ? "" : named + ": ") + "cannot be read (registry error " +
           std::to_string(code) + ")";
}

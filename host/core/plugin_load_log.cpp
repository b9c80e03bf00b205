/*
 * Holds two groups of helpers for loading plug-ins. PluginLoadLog appends a timestamp when built
 * and one name-and-address line per kept plug-in. The free functions read the registry's plug-in
 * list strictly, turning every failed read into a result code and, when asked, a text naming the
 * key and value. ReadPluginEntry chains ReadDword and ReadBoundedString and stops at the first
 * failure, and MissingEntryText adds to a missing-entry message the subkeys that break the "#n"
 * numbering.
 */
#include "host/core/plugin_load_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "common/numbered_list.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "host/core/registry_result.h"
#include "platform/file_mode.h"
#include "platform/format.h"
#include "platform/ole_date_time.h"
#include "platform/registry_store.h"

namespace {

// Names and entry addresses of the loaded plug-ins: owner and group only, like the debug logs.
constexpr mode_t kLoadLogMode = 0640;

std::FILE* OpenForAppending(const std::string& path) {
    // O_APPEND keeps the records of earlier loads; mode 0640 applies only when the file is
    // created.
    const int fd = OpenCreatingWithMode(path, O_WRONLY | O_APPEND, kLoadLogMode);
    if (fd < 0) {
        return nullptr;
    }
    // When fdopen fails, no FILE owns the descriptor, so it is closed here; otherwise fclose in
    // the destructor closes both.
    std::FILE* file = ::fdopen(fd, "ab");
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
}

}  // namespace

PluginLoadLog::PluginLoadLog(const std::string& path) : m_pFile(OpenForAppending(path)) {
    if (m_pFile != nullptr) {
        // The time goes out with no line break of its own; each entry starts with "\r\n", so the
        // time ends up alone on the line before the first entry.
        const std::string now = OleDateTime::Now().DefaultText();
        std::fwrite(now.data(), 1, now.size(), m_pFile);
    }
}

PluginLoadLog::~PluginLoadLog() {
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
    }
}

void PluginLoadLog::WriteEntry(const std::string& name, const void* entry) {
    if (m_pFile != nullptr) {
        std::fprintf(m_pFile, "\r\n%s:%p", name.c_str(), entry);
        // Flushing after every entry puts each line in the file as it is written, not only when
        // the log is closed.
        std::fflush(m_pFile);
    }
}

unsigned ReadBoundedString(CRegistryKey& key, const char* name, std::size_t max_chars, std::string& text,
                           std::string* failure) {
    DWORD code = kRegistrySuccess;
    if (!key.ReadStringValue(name, text)) {
        // A failed read that sets no error code still counts as not found, so the caller never
        // gets success for a value it did not receive.
        code = key.GetLastError() != kRegistrySuccess ? key.GetLastError() : kRegistryNotFound;
    } else if (text.size() > max_chars) {
        // A value over the bound is discarded, not cut short, and reported as more data. For
        // example, 64 bytes against a bound of 63 give that code and an empty text.
        text.clear();
        code = kRegistryMoreData;
    }
    if (code != kRegistrySuccess && failure != nullptr) {
        *failure = RegistryFailureText(code, key.SubKeyPath(), name, "string", max_chars);
    }
    return code;
}

unsigned ReadDword(CRegistryKey& key, const char* name, unsigned& value, std::string* failure) {
    DWORD number = 0;
    if (!key.ReadDWORDValue(name, number)) {
        DWORD code = key.GetLastError();
        code = code != kRegistrySuccess ? code : kRegistryNotFound;
        if (failure != nullptr) {
            *failure = RegistryFailureText(code, key.SubKeyPath(), name, "DWORD");
        }
        return code;
    }
    // `value` is only written on success and keeps whatever it held on failure.
    value = number;
    return kRegistrySuccess;
}

// The count covers every subkey of the list key, numbered or not, so a stray subkey raises it and
// the loader then looks for a "#n" that does not exist.
unsigned OpenPluginList(CRegistryKey& list, const char* key_path, DWORD& count, std::string* failure) {
    DWORD code = kRegistrySuccess;
    if (!list.OpenKey(key_path)) {
        code = list.GetLastError();
    } else if (!list.QuerySubKeyCount(count)) {
        code = list.GetLastError() != kRegistrySuccess ? list.GetLastError() : kRegistryNotFound;
    }
    if (code != kRegistrySuccess && failure != nullptr) {
        *failure = RegistryFailureText(code, key_path);
    }
    return code;
}

unsigned ReadPluginEntry(CRegistryKey& list, unsigned& active, std::string& library_path, std::string& name,
                         std::string* failure) {
    using namespace RegistryLayout;
    // The reads run in a fixed order and each runs only after the previous one succeeded, so
    // `failure` describes the first value that failed.
    unsigned code = ReadDword(list, PluginEntry::kActive, active, failure);
    if (code == kRegistrySuccess) {
        code = ReadBoundedString(list, PluginEntry::kDLLLocation, PluginEntry::kDLLLocationMaxChars,
                                 library_path, failure);
    }
    if (code == kRegistrySuccess) {
        code = ReadBoundedString(list, PluginEntry::kName, PluginEntry::kNameMaxChars, name, failure);
    }
    return code;
}

std::string MissingEntryText(DWORD code, const std::string& key_path, int number) {
    std::string text = RegistryFailureText(code, key_path + "\\" + NumberedEntryName(number));
    // Only a not-found code gets the list of strays; any other code, such as access denied,
    // returns the key's text alone.
    if (code != kRegistryNotFound) {
        return text;
    }
    std::vector<std::string> subkeys;
    // When the subkeys cannot be listed, the plain text stands.
    if (RegistryStore::EnumSubKeys(key_path, subkeys) != kRegistrySuccess) {
        return text;
    }
    const std::size_t count = subkeys.size();
    // "#n" with n from 1 to the count, as NumberedEntryName writes it.
    auto numbered = [count](const std::string& name) {
        // Accepts "#" followed by one to ten digits with no leading zero, and the number must not
        // exceed the subkey count. With 2 subkeys, "#1" and "#2" pass, while "#3", "#01" and "#"
        // do not.
        if (name.size() < 2 || name.size() > 11 || name[0] != '#' || name[1] == '0') {
            return false;
        }
        std::size_t n = 0;
        for (std::size_t i = 1; i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9') {
                return false;
            }
            n = n * 10 + static_cast<std::size_t>(name[i] - '0');
        }
        return n <= count;
    };
    // At most five strays are named. Seven strays give five names followed by " and 2 more".
    constexpr std::size_t kNamedAtMost = 5;
    std::string strays;
    std::size_t stray_count = 0;
    for (const std::string& subkey : subkeys) {
        if (!numbered(subkey) && ++stray_count <= kNamedAtMost) {
            strays += (strays.empty() ? "" : ", ") + subkey;
        }
    }
    if (stray_count > kNamedAtMost) {
        strays += Format(" and %zu more", stray_count - kNamedAtMost);
    }
    // With 2 subkeys and one stray, this appends "(the list's 2 subkeys are to be named #1 to #2;
    // <stray> is not)".
    if (stray_count > 0) {
        text += Format(" (the list's %zu subkeys are to be named #1 to #%zu; %s %s not)", count, count,
                       strays.c_str(), stray_count == 1 ? "is" : "are");
    }
    return text;
}

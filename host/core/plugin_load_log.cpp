#include "host/core/plugin_load_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "host/core/registry_result.h"
#include "platform/file_mode.h"
#include "platform/ole_date_time.h"

namespace {

// Names and entry addresses of the loaded plug-ins: owner and group only, like the debug logs.
constexpr mode_t kLoadLogMode = 0640;

std::FILE* OpenForAppending(const std::string& path) {
    const int fd = OpenCreatingWithMode(path, O_WRONLY | O_APPEND, kLoadLogMode);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "ab");
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
}

}  // namespace

PluginLoadLog::PluginLoadLog(const std::string& path) : m_pFile(OpenForAppending(path)) {
    if (m_pFile != nullptr) {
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
        std::fflush(m_pFile);
    }
}

unsigned ReadBoundedString(CRegistryKey& key, const char* name, std::size_t max_chars, std::string& text) {
    if (!key.ReadStringValue(name, text)) {
        DWORD code = key.GetLastError();
        return code != kRegistrySuccess ? code : kRegistryNotFound;
    }
    if (text.size() > max_chars) {
        text.clear();
        return kRegistryMoreData;
    }
    return kRegistrySuccess;
}

unsigned ReadDword(CRegistryKey& key, const char* name, unsigned& value) {
    DWORD number = 0;
    if (!key.ReadDWORDValue(name, number)) {
        DWORD code = key.GetLastError();
        return code != kRegistrySuccess ? code : kRegistryNotFound;
    }
    value = number;
    return kRegistrySuccess;
}

unsigned OpenPluginList(CRegistryKey& list, const char* key_path, DWORD& count) {
    if (!list.OpenKey(key_path)) {
        return list.GetLastError();
    }
    if (!list.QuerySubKeyCount(count)) {
        return list.GetLastError() != kRegistrySuccess ? list.GetLastError() : kRegistryNotFound;
    }
    return kRegistrySuccess;
}

unsigned ReadPluginEntry(CRegistryKey& list, unsigned& active, std::string& library_path, std::string& name) {
    using namespace RegistryLayout;
    unsigned code = ReadDword(list, PluginEntry::kActive, active);
    if (code == kRegistrySuccess) {
        code = ReadBoundedString(list, PluginEntry::kDLLLocation, PluginEntry::kDLLLocationMaxChars,
                                 library_path);
    }
    if (code == kRegistrySuccess) {
        code = ReadBoundedString(list, PluginEntry::kName, PluginEntry::kNameMaxChars, name);
    }
    return code;
}

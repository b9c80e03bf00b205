// csf_parser_fuzz.cpp: libFuzzer entry for the operator's parameter files ("name:=value" lines). The
// input up to the first zero byte is the file, the rest a text whose "<#name#>" marks are replaced.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "common/csf_parser.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// One file for the whole run, rewritten for each input: the parser reads a path.
const std::string& FilePath() {
    static const std::string path = [] {
        char name[] = "/tmp/csf_parser_fuzz_XXXXXX";
        const int fd = ::mkstemp(name);
        Check(fd >= 0);
        ::close(fd);
        return std::string(name);
    }();
    return path;
}

void WriteFile(std::string_view bytes) {
    const int fd = ::open(FilePath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    Check(fd >= 0);
    Check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string_view file = input.substr(0, zero);
    WriteFile(file);
    CCSFParser parser;
    std::map<std::string, std::string> values;
    parser.Parse(FilePath(), values);
    // Every byte of a value came from the file.
    std::size_t total = 0;
    for (const auto& [name, value] : values) {
        Check(name.find('\n') == std::string::npos);
        Check(value.find('\n') == std::string::npos);
        total += name.size() + value.size();
    }
    Check(total <= file.size());
    if (zero != std::string_view::npos) {
        std::string text(input.substr(zero + 1));
        const std::size_t before = text.size();
        parser.Substitute(text, values);
        // Each mark takes at least four bytes and gives at most the longest value.
        std::size_t longest = 0;
        for (const auto& entry : values) {
            longest = std::max(longest, entry.second.size());
        }
        Check(text.size() <= before + (before / 4 + 1) * longest);
    }
    return 0;
}

// csf_parser_fuzz.cpp: libFuzzer entry for the operator's parameter files ("name:=value" lines). The
// input up to the first zero byte is the file, the rest a text whose "<#name#>" marks are replaced.
#include <unistd.h>

#include <algorithm>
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

// The parser reads a path: each input is a file of its own, gone once read.
class InputFile {
public:
    explicit InputFile(std::string_view bytes) {
        char name[] = "/tmp/csf_parser_fuzz_XXXXXX";
        const int fd = ::mkstemp(name);
        Check(fd >= 0);
        m_Path = name;
        Check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    ~InputFile() { ::unlink(m_Path.c_str()); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string_view file = input.substr(0, zero);
    CCSFParser parser;
    std::map<std::string, std::string> values;
    {
        const InputFile input_file(file);
        parser.Parse(input_file.Path(), values);
    }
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

#include "platform/charset_conversion.h"

#include <errno.h>
#include <iconv.h>

#include <cctype>
#include <vector>

#include "platform/text_case.h"

namespace {

// The number after `prefix` at the start of `name` when nothing else follows; -1 otherwise.
int NumberAfter(const std::string& name, std::string_view prefix) {
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size() || name.size() > prefix.size() + 2) {
        return -1;
    }
    int number = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) {
            return -1;
        }
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

// Closes the conversion descriptor however the conversion ends.
class IconvHandle {
public:
    explicit IconvHandle(const std::string& from) : m_Handle(iconv_open("UTF-8", from.c_str())) {}
    ~IconvHandle() {
        if (IsOpen()) {
            iconv_close(m_Handle);
        }
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool IsOpen() const { return m_Handle != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_Handle; }

private:
    iconv_t m_Handle;
};

}  // namespace

std::string SingleByteCharsetName(std::string_view declared) {
    const std::string name = UpperAscii(declared);
    for (std::string_view prefix : {"ISO-8859-", "ISO8859-", "ISO_8859-"}) {
        const int part = NumberAfter(name, prefix);
        // Part 12 was never published.
        if (part >= 1 && part <= 16 && part != 12) {
            return "ISO-8859-" + std::to_string(part);
        }
    }
    for (std::string_view prefix : {"WINDOWS-", "CP"}) {
        const std::string digits = name.rfind(prefix, 0) == 0 ? name.substr(prefix.size()) : "";
        if (digits.size() == 4 && digits.compare(0, 3, "125") == 0 &&
            std::isdigit(static_cast<unsigned char>(digits[3])) && digits[3] <= '8') {
            return "WINDOWS-" + digits;
        }
    }
    return "";
}

bool SingleByteCharsetToUtf8(std::string_view bytes, const std::string& name, std::string& utf8) {
    utf8.clear();
    IconvHandle handle(name);
    if (!handle.IsOpen()) {
        return false;
    }
    // One input byte gives at most three output bytes (U+FFFD and every BMP character).
    std::vector<char> out(bytes.size() * 3 + 4);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* out_at = out.data();
    std::size_t out_left = out.size();
    while (in_left > 0) {
        if (iconv(handle.Get(), &in, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno != EILSEQ && errno != EINVAL) {
            utf8.clear();
            return false;
        }
        // A byte the set leaves undefined: the replacement character, then on with the next byte.
        if (out_left < 3) {
            utf8.clear();
            return false;
        }
        for (char c : {'\xEF', '\xBF', '\xBD'}) {
            *out_at++ = c;
        }
        out_left -= 3;
        ++in;
        --in_left;
    }
    utf8.assign(out.data(), out_at);
    return true;
}

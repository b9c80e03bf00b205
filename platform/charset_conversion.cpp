#include "platform/charset_conversion.h"

#include <errno.h>
#include <iconv.h>

#include <cctype>
#include <vector>

#include "platform/cp1252.h"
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

constexpr std::size_t kLongestCharsetName = 40;

// A declared name that the C library may be asked about: a letter, then letters, digits, "-", "_",
// "." or ":", never so long that it is no name at all. A "/" would give the library orders
// ("//TRANSLIT") rather than a name.
bool IsPlainCharsetName(const std::string& name) {
    if (name.empty() || name.size() > kLongestCharsetName ||
        !std::isalpha(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' && c != ':') {
            return false;
        }
    }
    return true;
}

// Names under which the bytes are Windows-1252 already, or may be taken for it.
bool PassesAsItStands(const std::string& upper) {
    for (std::string_view name :
         {"", "US-ASCII", "ASCII", "US", "ANSI_X3.4-1968", "LATIN1", "ISO-8859-1", "WINDOWS-1252"}) {
        if (upper == name) {
            return true;
        }
    }
    return false;
}

// Bytes at the end of `text` that begin a UTF-8 sequence and lack its last bytes; 0 when the text
// ends on a whole character (or on a byte that begins none).
std::size_t IncompleteUtf8Tail(std::string_view text) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue;
        }
        std::size_t length = 0;
        if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
        }
        return length > back ? back : 0;
    }
    return 0;
}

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

DeclaredTextDecoder::~DeclaredTextDecoder() {
    CloseLibrary();
}

void DeclaredTextDecoder::CloseLibrary() {
    if (m_Iconv != nullptr) {
        iconv_close(static_cast<iconv_t>(m_Iconv));
        m_Iconv = nullptr;
    }
}

bool DeclaredTextDecoder::Reset(std::string_view declared) {
    CloseLibrary();
    m_Carry.clear();
    m_Kind = Kind::kAsItStands;
    while (!declared.empty() && (declared.front() == ' ' || declared.front() == '\t')) {
        declared.remove_prefix(1);
    }
    while (!declared.empty() && (declared.back() == ' ' || declared.back() == '\t')) {
        declared.remove_suffix(1);
    }
    std::string name = SingleByteCharsetName(declared);
    if (name.empty()) {
        name = UpperAscii(declared);
    }
    if (PassesAsItStands(name)) {
        return true;
    }
    if (name == "UTF-8" || name == "UTF8") {
        m_Kind = Kind::kUtf8;
        return true;
    }
    if (!IsPlainCharsetName(name)) {
        return false;
    }
    const iconv_t handle = iconv_open("UTF-8", name.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        return false;  // a set the C library does not know: the bytes as they stand
    }
    m_Iconv = handle;
    m_Kind = Kind::kLibrary;
    return true;
}

std::string DeclaredTextDecoder::Convert(std::string_view bytes) {
    switch (m_Kind) {
        case Kind::kUtf8: {
            std::string text = m_Carry;
            text.append(bytes);
            const std::size_t keep = IncompleteUtf8Tail(text);
            m_Carry.assign(text, text.size() - keep, keep);
            text.resize(text.size() - keep);
            return Utf8ToCp1252(text);
        }
        case Kind::kLibrary:
            return Utf8ToCp1252(LibraryToUtf8(bytes));
        case Kind::kAsItStands:
        default:
            return std::string(bytes);
    }
}

std::string DeclaredTextDecoder::Finish() {
    std::string text;
    if (m_Kind == Kind::kLibrary) {
        // A set that shifts (ISO-2022-JP) may still owe the bytes that return it to its start.
        char buffer[64];
        char* out_at = buffer;
        std::size_t out_left = sizeof(buffer);
        iconv(static_cast<iconv_t>(m_Iconv), nullptr, nullptr, &out_at, &out_left);
        text = Utf8ToCp1252(std::string_view(buffer, static_cast<std::size_t>(out_at - buffer)));
    }
    if (!m_Carry.empty()) {
        text += '?';
        m_Carry.clear();
    }
    return text;
}

std::string DeclaredTextDecoder::LibraryToUtf8(std::string_view bytes) {
    std::string input = m_Carry;
    input.append(bytes);
    m_Carry.clear();
    std::string utf8;
    // Four bytes hold any character, so every call converts at least one.
    std::vector<char> buffer(input.size() * 4 + 16);
    char* in = input.data();
    std::size_t in_left = input.size();
    while (in_left > 0) {
        char* out_at = buffer.data();
        std::size_t out_left = buffer.size();
        const std::size_t done = iconv(static_cast<iconv_t>(m_Iconv), &in, &in_left, &out_at, &out_left);
        utf8.append(buffer.data(), out_at);
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG) {
            continue;
        }
        if (errno == EINVAL) {
            m_Carry.assign(in, in_left);  // a character the next piece completes
            break;
        }
        // A byte that begins no character of the set. Some of the library's converters (CP949,
        // ISO-2022-CN-EXT) take in the malformed bytes before they say so: at the end nothing is left
        // to step over.
        utf8 += '?';
        if (in_left > 0) {
            ++in;
            --in_left;
        }
    }
    return utf8;
}

std::string DeclaredTextToCp1252(std::string_view bytes, std::string_view declared) {
    DeclaredTextDecoder decoder(declared);
    std::string text = decoder.Convert(bytes);
    return text + decoder.Finish();
}

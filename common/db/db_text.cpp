// db_text.cpp: Windows-1252 text to and from a UTF-8 database connection.
#include "common/db/db_text.h"

#include "platform/cp1252.h"

namespace {

// U+2400 stands in the database form for the zero byte, which a PostgreSQL text cannot hold. No
// Windows-1252 byte maps to it, so DatabaseUtf8ToCp1252 can turn it back into 0 without confusing
// it with another byte.
constexpr char32_t kNulStandIn = 0x2400;

// The length of the well-formed UTF-8 sequence at `pos` (its code point in `cp`), 0 when the bytes
// there are not one.
std::size_t WellFormedAt(std::string_view text, std::size_t pos, char32_t& cp) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length;
    char32_t min;
    // The lead ranges leave out 0xC0, 0xC1 and 0xF5 and above, because those bytes can only begin
    // overlong or out-of-range forms. Example: "\xe2\x82\xac" gives length 3 and cp 2, then
    // (2<<6)|0x02 = 0x82, then (0x82<<6)|0x2C = 0x20AC.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    // This rejects the forms that still pass the lead check. "\xe0\x80\x80" gives cp 0, which is
    // below min 0x800. Surrogate code points are rejected too, and "\xf4\x90\x80\x80" gives
    // 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

std::string Cp1252ToDatabaseUtf8(std::string_view text) {
    std::string out;
    // Bytes from 0x80 up become two or three UTF-8 bytes, so this reservation is only a guess; the
    // string still grows if it is too small.
    out.reserve(text.size() + text.size() / 2);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The zero byte is checked first, before the code page lookup, so it becomes U+2400 and
        // not U+0000.
        AppendUtf8(out, byte == 0 ? kNulStandIn : Cp1252ToCodePoint(byte));
    }
    return out;
}

std::string DatabaseUtf8ToCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++pos;
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = WellFormedAt(text, pos, cp);
        // On malformed input only the lead byte is copied, and the scan resumes at the next byte.
        // Each following byte is then tested on its own, so the truncated "\xe2\x82" comes back as
        // both of its bytes.
        if (length == 0) {
            out += static_cast<char>(lead);
            ++pos;
            continue;
        }
        unsigned char byte = 0;
        // U+2400 has to be checked before CodePointToCp1252, because the code page has no byte for
        // it.
        if (cp == kNulStandIn) {
            out += '\0';
        } else if (CodePointToCp1252(cp, byte)) {
            out += static_cast<char>(byte);
        } else {
            out += '?';
        }
        pos += length;
    }
    return out;
}

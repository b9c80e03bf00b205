/*
 * Converts text between Windows-1252 bytes and Unicode as UTF-16 units, UTF-16LE bytes or UTF-8,
 * writing '?' for anything the code page lacks. Every path goes through Cp1252ToCodePoint and
 * CodePointToCp1252. Those two treat 0x00-0x7F and 0xA0-0xFF as equal to their code point and look
 * 0x80-0x9F up in kHighControls. The UTF-8 readers share DecodeUtf8, which consumes at least one
 * byte per call, so their loops always advance. Utf8OrCp1252ToCp1252 and Utf8CutPosition use it to
 * tell real UTF-8 from bytes that only look like it.
 */
#include "platform/cp1252.h"

namespace {

// Code points of 0x80-0x9F. The five bytes the code page leaves open keep their C1 control value, as
// Windows' own conversion does, so every byte survives a round trip.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

// Callers cannot tell this from a real '?' in the text.
constexpr char kReplacement = '?';

void AppendCp1252(std::string& out, char32_t cp) {
    unsigned char byte = 0;
    out += CodePointToCp1252(cp, byte) ? static_cast<char>(byte) : kReplacement;
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes one UTF-8 sequence at `pos` and returns the bytes it used (at least 1). `ok` tells whether
// the sequence was well formed (shortest form, no surrogate, at most U+10FFFF); only then is `cp` set.
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& cp, bool& ok) {
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    ok = false;
    if (lead < 0x80) {
        cp = lead;
        ok = true;
        return 1;
    }
    // `length` comes from the lead's high bits, and `min` is the smallest code point that needs
    // that length, so an encoding longer than needed is refused below.
    std::size_t length = 0;
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return 1;  // stray continuation byte or invalid lead
    }
    std::size_t used = 1;
    while (used < length) {
        // Returning `used` rather than `length` lets the byte that broke the sequence be decoded
        // on its own: "\xE2\x82z" gives one bad two-byte sequence and then 'z'.
        if (pos + used >= text.size() || !IsContinuation(static_cast<unsigned char>(text[pos + used]))) {
            return used;  // truncated: the next byte starts afresh
        }
        cp = (cp << 6) | (static_cast<unsigned char>(text[pos + used]) & 0x3F);
        ++used;
    }
    // Worked examples: "\xC0\xAF" gives 0x2F, below min 0x80; "\xED\xA0\x80" gives 0xD800, a
    // surrogate; "\xF4\x90\x80\x80" gives 0x110000. Leads 0xF5-0xF7 always land beyond U+10FFFF.
    ok = cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    return used;
}

}  // namespace

char32_t Cp1252ToCodePoint(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) {
        return kHighControls[byte - 0x80];
    }
    return byte;
}

bool CodePointToCp1252(char32_t code_point, unsigned char& byte) {
    // U+0080-U+009F is left out of this fast path because those values have a byte only where the
    // table keeps the control.
    if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
        byte = static_cast<unsigned char>(code_point);
        return true;
    }
    // Linear search of the 32 entries: U+0081 is found at index 1 and gives 0x81, while U+0080
    // matches none and gives false.
    for (unsigned i = 0; i < 32; ++i) {
        if (kHighControls[i] == code_point) {
            byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

std::string Utf16ToCp1252(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // Only a high unit directly followed by a low unit counts as a pair; the bound keeps a
        // high unit at the end from reading past the text.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;  // a pair outside the code page's reach: one character, one '?'
            out += kReplacement;
        } else {
            AppendCp1252(out, unit);  // a lone surrogate has no byte either
        }
    }
    return out;
}

std::u16string Cp1252ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) {
        out += static_cast<char16_t>(Cp1252ToCodePoint(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string Utf16LeBytesToCp1252(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // Units are read low byte first, so "\xAC\x20" gives 0x20AC and then byte 0x80; the i + 1
    // bound leaves out an odd last byte.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return Utf16ToCp1252(units);
}

std::string Cp1252ToUtf16LeBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char16_t unit : Cp1252ToUtf16(text)) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        bool ok = false;
        // Each malformed stretch DecodeUtf8 consumes becomes exactly one '?', not one per byte.
        pos += DecodeUtf8(text, pos, cp, ok);
        if (ok) {
            AppendCp1252(out, cp);
        } else {
            out += kReplacement;
        }
    }
    return out;
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        AppendUtf8(out, Cp1252ToCodePoint(static_cast<unsigned char>(c)));
    }
    return out;
}

bool IsWellFormedUtf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        bool ok = false;
        pos += DecodeUtf8(text, pos, cp, ok);
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::string Utf8OrCp1252ToCp1252(std::string_view text) {
    // One malformed sequence anywhere keeps the whole text as single-byte: in "Gr\xFC\xDF\x85",
    // \xFC is no valid lead, so the text is kept even though \xDF\x85 alone would decode.
    return IsWellFormedUtf8(text) ? Utf8ToCp1252(text) : std::string(text);
}

std::size_t Utf8CutPosition(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) {
        return text.size();
    }
    // A sequence is at most four bytes long, so its lead lies at most three bytes back.
    for (std::size_t back = 1; back <= 3 && back <= pos; ++back) {
        const std::size_t start = pos - back;
        // This steps back over continuation bytes to the nearest other byte; text[pos] itself is
        // never examined. If all three bytes checked are continuations, pos is kept. That is right
        // both when a four-byte character ends exactly at pos and amid stray continuation bytes.
        if (IsContinuation(static_cast<unsigned char>(text[start]))) {
            continue;
        }
        char32_t cp = 0;
        bool ok = false;
        const std::size_t used = DecodeUtf8(text, start, cp, ok);
        // In "ab\xE2\x82\xAC", pos 3 or 4 finds the lead at 2 with used 3, and 2 + 3 > pos, so the
        // cut is 2; pos 5 gives 5. A malformed or truncated sequence counts as single bytes, so
        // pos stays.
        return ok && start + used > pos ? start : pos;
    }
    return pos;
}

std::string CharactersOutsideCp1252(std::string_view text) {
    std::u32string seen;
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        bool ok = false;
        pos += DecodeUtf8(text, pos, cp, ok);
        unsigned char byte = 0;
        if (ok && CodePointToCp1252(cp, byte)) {
            continue;
        }
        if (!ok) {
            // Every malformed sequence maps to U+FFFD, which the code page also lacks, so all of
            // them and any literal U+FFFD are listed once together.
            cp = 0xFFFD;
        }
        if (seen.find(cp) == std::u32string::npos) {
            seen += cp;
            AppendUtf8(out, cp);
        }
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
    // For example, U+20AC takes the three-byte branch: 0xE0|0x2, 0x80|0x02, 0x80|0x2C, that is E2
    // 82 AC.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

#include "common/channel/gsm7.h"

// Each code at the Windows-1252 position of its character; the Greek capitals and the escape code,
// which the code page lacks, become a blank.
// clang-format off
const unsigned char GSM7ToTextTable[128] = {
    0x40, 0xA3, 0x24, 0xA5, 0xE8, 0xE9, 0xF9, 0xEC, 0xF2, 0xC7, 0x0A, 0xD8, 0xF8, 0x0D, 0xC5, 0xE5,
    0x20, 0x5F, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0xC6, 0xE6, 0xDF, 0xC9,
    0x20, 0x21, 0x22, 0x23, 0xA4, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0xA1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xC4, 0xD6, 0xD1, 0xDC, 0xA7,
    0xBF, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xE4, 0xF6, 0xF1, 0xFC, 0xE0,
};
// clang-format on

namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kBlank = 0x20;

// The extension table: second code of an escape pair and its Windows-1252 character.
constexpr struct {
    unsigned char second;
    unsigned char character;
} kEscaped[] = {
    {0x0A, 0x0C},  // form feed (page break)
    {0x14, 0x5E},  // ^
    {0x28, 0x7B},  // {
    {0x29, 0x7D},  // }
    {0x2F, 0x5C},  // backslash
    {0x3C, 0x5B},  // [
    {0x3D, 0x7E},  // ~
    {0x3E, 0x5D},  // ]
    {0x40, 0x7C},  // |
    {0x65, 0x80},  // euro sign
};

// Windows-1252 byte -> its code: the low byte is the code, 0x100 marks an escape pair; a byte the
// alphabet lacks gives a blank.
struct EncodeTable {
    unsigned short code[256];
    EncodeTable() {
        for (unsigned short& c : code) {
            c = kBlank;
        }
        for (int gsm = 127; gsm >= 0; --gsm) {
            if (gsm == kEscape || (GSM7ToTextTable[gsm] == kBlank && gsm != kBlank)) {
                continue;
            }
            code[GSM7ToTextTable[gsm]] = static_cast<unsigned short>(gsm);
        }
        for (const auto& pair : kEscaped) {
            code[pair.character] = static_cast<unsigned short>(0x100 | pair.second);
        }
    }
};

const EncodeTable& Encoding() {
    static const EncodeTable table;
    return table;
}

// The character of an escape pair, or 0 when the pair is not one.
unsigned char EscapedCharacter(unsigned char second) {
    for (const auto& pair : kEscaped) {
        if (pair.second == second) {
            return pair.character;
        }
    }
    return 0;
}

}  // namespace

namespace Gsm7 {

std::size_t Encode(std::string_view text, std::string& out, std::size_t limit) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned short code = Encoding().code[static_cast<unsigned char>(text[i])];
        const std::size_t needed = (code & 0x100) != 0 ? 2 : 1;
        if (out.size() + needed > limit) {
            break;  // an escape pair never starts on the last free place
        }
        if (needed == 2) {
            out.push_back(static_cast<char>(kEscape));
        }
        out.push_back(static_cast<char>(code & 0x7F));
        ++i;
    }
    return text.size() - i;
}

void Decode(std::string_view codes, std::string& text, const CodeObserver& observer) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const auto code = static_cast<unsigned char>(static_cast<unsigned char>(codes[i]) & 0x7F);
        if (code == kEscape && i + 1 < codes.size()) {
            const auto second = static_cast<unsigned char>(static_cast<unsigned char>(codes[i + 1]) & 0x7F);
            if (const unsigned char escaped = EscapedCharacter(second); escaped != 0) {
                text.push_back(static_cast<char>(escaped));
                ++i;
                continue;
            }
        }
        const unsigned char character = GSM7ToTextTable[code];
        text.push_back(static_cast<char>(character));
        if (observer) {
            observer(code, character);
        }
    }
}

}  // namespace Gsm7

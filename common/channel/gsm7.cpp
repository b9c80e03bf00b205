#include "common/channel/gsm7.h"

// clang-format off
const unsigned char GSM7ToTextTable[128] = {
    0x40, 0x9C, 0x24, 0x9D, 0x20, 0x20, 0x20, 0x20, 0x20, 0x80, 0x0A, 0x20, 0x20, 0x0D, 0x20, 0x20,
    0x20, 0x5F, 0x20, 0x20, 0x5E, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x21, 0x22, 0x23, 0xA4, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x7C, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x20, 0x20, 0x20, 0x20, 0x20,
};
// clang-format on

namespace {

constexpr unsigned char kEscape = 0x1B;

// Windows-1252 bytes that take an escape pair, and the code of every byte.

bool NeedsEscape(unsigned char c) {
    switch (c) {
        case 0x0C:
        case 0x5B:
        case 0x5C:
        case 0x5D:
        case 0x5E:
        case 0x7B:
        case 0x7C:
        case 0x7D:
        case 0x7E:
        case 0xA4:
            return true;
        default:
            return false;
    }
}

unsigned char GsmCode(unsigned char c) {
    switch (c) {
        case 0x0A:
        case 0x0C:
            return 0x0A;
        case 0x0D:
            return 0x0D;
        case 0x24:
            return 0x02;
        case 0x40:
            return 0x00;
        case 0x5B:
            return 0x3C;
        case 0x5C:
            return 0x2F;
        case 0x5D:
            return 0x3E;
        case 0x5E:
            return 0x14;
        case 0x5F:
            return 0x11;
        case 0x7B:
            return 0x28;
        case 0x7C:
            return 0x40;
        case 0x7D:
            return 0x29;
        case 0x7E:
            return 0x3D;
        case 0x80:
            return 0x09;
        case 0x9C:
            return 0x01;
        case 0x9D:
            return 0x03;
        case 0xA4:
            return 0x65;
        default:
            break;
    }
    if ((c >= 0x20 && c <= 0x3F) || (c >= 0x41 && c <= 0x5A) || (c >= 0x60 && c <= 0x7A)) {
        return c;
    }
    return 0x20;
}

// The character of an escape pair, or 0 when the pair is not one.
unsigned char EscapedCharacter(unsigned char second) {
    switch (second) {
        case 0x0A:
            return 0x0C;
        case 0x14:
            return 0x5E;
        case 0x28:
            return 0x7B;
        case 0x29:
            return 0x7D;
        case 0x2F:
            return 0x5C;
        case 0x3C:
            return 0x5B;
        case 0x3D:
            return 0x7E;
        case 0x3E:
            return 0x5D;
        case 0x40:
            return 0x7C;
        case 0x65:
            return 0xA4;
        default:
            return 0;
    }
}

}  // namespace

namespace Gsm7 {

std::size_t Encode(std::string_view text, std::string& out, std::size_t limit) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t needed = NeedsEscape(c) ? 2 : 1;
        if (out.size() + needed > limit) {
            break;  // an escape pair never starts on the last free place
        }
        if (needed == 2) {
            out.push_back(static_cast<char>(kEscape));
        }
        out.push_back(static_cast<char>(GsmCode(c)));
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

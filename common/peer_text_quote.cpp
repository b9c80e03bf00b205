/*
 * Turns a peer's single-byte text into one bounded line: the first `limit` bytes, with control
 * bytes, 0x7F and 0x80-0x9F written as "\xNN", followed by a count of the bytes left out.
 */
#include "common/peer_text_quote.h"

namespace {

bool ShownEscaped(unsigned char byte) {
    // From 0xA0 up, the bytes are letters and signs of the character set and stay as they are.
    return byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F);
}

}  // namespace

std::string QuotePeerText(std::string_view bytes, std::size_t limit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The limit counts input bytes, and substr clamps when it exceeds the size. An escaped byte
    // becomes 4 output bytes, so the output may reach 4 × limit plus the suffix.
    const std::string_view quoted = bytes.substr(0, limit);
    std::string shown;
    shown.reserve(quoted.size());
    for (const char c : quoted) {
        const auto byte = static_cast<unsigned char>(c);
        if (ShownEscaped(byte)) {
            shown += "\\x";
            // High nibble, then low: 0x1B gives "\x1B".
            shown.push_back(kHex[byte >> 4]);
            shown.push_back(kHex[byte & 0x0F]);
        } else {
            shown.push_back(c);
        }
    }
    if (bytes.size() > quoted.size()) {
        shown += " ... (" + std::to_string(bytes.size() - quoted.size()) + " more bytes left out)";
    }
    return shown;
}

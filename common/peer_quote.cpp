/*
 * Bounds and sanitises peer bytes for logs and events: QuotePeer keeps at most `limit` bytes, cut
 * at a UTF-8 character start, and counts what was left out. EscapeControlBytes rewrites control
 * bytes as "\xNN". Callers may chain the two.
 */
#include "common/peer_quote.h"

#include "platform/cp1252.h"
#include "platform/format.h"

std::string QuotePeer(std::string_view bytes, std::size_t limit) {
    if (bytes.size() <= limit) {
        return std::string(bytes);
    }
    // A UTF-8 answer cut inside a character would end in a broken sequence.
    const std::size_t cut = Utf8CutPosition(bytes, limit);
    // The count is taken from the moved cut, so bytes moved back are counted too: "ab" + a
    // three-byte character + "c" with limit 3 cuts at 2 and reports 4.
    return std::string(bytes.substr(0, cut)) + " ... (" + std::to_string(bytes.size() - cut) +
           " more bytes left out)";
}

std::string EscapeControlBytes(std::string_view bytes) {
    std::string shown;
    shown.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are kept, so UTF-8 and single-byte text pass through unchanged.
        if (byte < 0x20 || byte == 0x7F) {
            shown += Format("\\x%02X", byte);
        } else {
            shown.push_back(c);
        }
    }
    return shown;
}

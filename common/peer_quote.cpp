#include "common/peer_quote.h"

#include "platform/cp1252.h"

std::string QuotePeer(std::string_view bytes, std::size_t limit) {
    if (bytes.size() <= limit) {
        return std::string(bytes);
    }
    // A UTF-8 answer cut inside a character would end in a broken sequence.
    const std::size_t cut = Utf8CutPosition(bytes, limit);
    return std::string(bytes.substr(0, cut)) + " ... (" + std::to_string(bytes.size() - cut) +
           " more bytes left out)";
}

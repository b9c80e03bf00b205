#include "common/peer_quote.h"

std::string QuotePeer(std::string_view bytes, std::size_t limit) {
    if (bytes.size() <= limit) {
        return std::string(bytes);
    }
    return std::string(bytes.substr(0, limit)) + " ... (" + std::to_string(bytes.size() - limit) +
           " more bytes left out)";
}

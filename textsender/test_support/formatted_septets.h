// formatted_septets.h: the octet-by-octet formatting of packed GSM septets that the table packer
// replaced. Kept as the yardstick: the tests hold the packer to its output byte for byte, and the PDU
// benchmark measures against it.
#pragma once
#include <cstddef>
#include <string>

#include "platform/format.h"

inline std::string FormattedSeptets(const std::string& codes) {
    std::string hex;
    unsigned int shift = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        unsigned int octet = (static_cast<unsigned char>(codes[i]) & 0x7Fu) >> shift;
        if (i + 1 < codes.size()) {
            const unsigned int next = static_cast<unsigned char>(codes[i + 1]) & 0x7Fu;
            octet = (octet | ((next << (7 - shift)) & 0xFFu)) & 0xFFu;
            if (shift == 6) {
                shift = 0;
                ++i;
            } else {
                ++shift;
            }
        }
        hex += Format("%02X", octet);
    }
    return hex;
}

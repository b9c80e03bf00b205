/*
 * Base64 encoding and decoding over the alphabet below. The encoder packs every three bytes into a
 * 24-bit value and emits its four six-bit indices, padding a short tail. The decoder builds a
 * reverse table once, then maps characters back four table codes at a time.
 */
#include "pollserver/pollers/base64_codec.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string CBase64Encoder::Encode(std::string_view bytes) {
    std::string out;
    // Room for four characters per started three-byte group: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        const unsigned value = static_cast<unsigned char>(bytes[at]) << 16 |
                               static_cast<unsigned char>(bytes[at + 1]) << 8 |
                               static_cast<unsigned char>(bytes[at + 2]);
        out += kAlphabet[value >> 18 & 63];
        out += kAlphabet[value >> 12 & 63];
        out += kAlphabet[value >> 6 & 63];
        out += kAlphabet[value & 63];
    }
    // A tail of one or two bytes fills the top of the value with the rest as zero: "f" (0x66)
    // gives indices 25 and 32, so "Zg", then two pads.
    const std::size_t left = bytes.size() - at;
    if (left > 0) {
        unsigned value = static_cast<unsigned char>(bytes[at]) << 16;
        if (left == 2) {
            value |= static_cast<unsigned char>(bytes[at + 1]) << 8;
        }
        out += kAlphabet[value >> 18 & 63];
        out += kAlphabet[value >> 12 & 63];
        out += left == 2 ? kAlphabet[value >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

CBase64Decoder::CBase64Decoder() {
    // Every byte not set below stays kNotInAlphabet and is passed over by Decode; "=" becomes kPad
    // (64), one past the last index.
    m_Table.fill(kNotInAlphabet);
    for (unsigned char i = 0; i < 64; ++i) {
        m_Table[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
    m_Table['='] = kPad;
}

std::string CBase64Decoder::Decode(std::string_view text) const {
    // The cut counts every character, including those passed over, so "Zm9v\r\nYmFy" (10) keeps
    // eight and its second group never fills.
    text = text.substr(0, text.size() - text.size() % 4);
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned char group[4];
    int count = 0;
    for (const char c : text) {
        const unsigned char code = m_Table[static_cast<unsigned char>(c)];
        if (code == kNotInAlphabet) {
            continue;
        }
        // Only table codes fill a group; fewer than four left at the end give nothing.
        group[count++] = code;
        if (count < 4) {
            continue;
        }
        count = 0;
        // The characters before the first "=" carry the group's bytes: two give one, three give two.
        int carried = 0;
        while (carried < 4 && group[carried] != kPad) {
            ++carried;
        }
        const unsigned value = (carried > 0 ? group[0] : 0u) << 18 | (carried > 1 ? group[1] : 0u) << 12 |
                               (carried > 2 ? group[2] : 0u) << 6 | (carried > 3 ? group[3] : 0u);
        // A single character before the pad (carried 1) gives no byte.
        if (carried >= 2) {
            out += static_cast<char>(value >> 16 & 0xFF);
        }
        if (carried >= 3) {
            out += static_cast<char>(value >> 8 & 0xFF);
        }
        if (carried == 4) {
            out += static_cast<char>(value & 0xFF);
        }
    }
    return out;
}

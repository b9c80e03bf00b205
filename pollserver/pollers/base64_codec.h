// base64_codec.h: Base64 with the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/") and "="
// as the pad character.
#pragma once
#include <array>
#include <string>
#include <string_view>

// Stateless; any thread.
class CBase64Encoder {
public:
    // Four characters for every three bytes; the last group padded with "=" (one for two leftover
    // bytes, two for one).
    static std::string Encode(std::string_view bytes);
};

// Holds its reverse table; any thread once constructed.
class CBase64Decoder {
public:
    CBase64Decoder();

    // The input is first cut down to a multiple of four characters; characters outside the alphabet
    // are passed over. Every four characters give three bytes, fewer when the group ends in "=" (a
    // group that begins with "=" gives none).
    std::string Decode(std::string_view text) const;

private:
    static constexpr unsigned char kNotInAlphabet = 0xFF;
    static constexpr unsigned char kPad = 64;
    std::array<unsigned char, 256> m_Table{};
};

// gsm7.h: the GSM 03.38 default alphabet, both ways, for every channel: text of the gateway's
// single-byte character set to unpacked 7-bit codes (sending) and codes back to text (receiving).
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// GSM 03.38 default-alphabet code (0..127) -> byte of the single-byte character set; 0x20 where the
// alphabet's character has no equivalent.
extern const unsigned char GSM7ToTextTable[128];

namespace Gsm7 {

// Converts the start of `text` to unpacked codes, at most `limit` codes; characters of the
// extension table take an escape pair, which never starts on the last free place. Characters
// without a code become a blank. Returns the count of input bytes that did not fit.
std::size_t Encode(std::string_view text, std::string& out, std::size_t limit);

// Called for every code decoded on its own (not for escape pairs), with the character it gave.
using CodeObserver = std::function<void(unsigned char code, unsigned char character)>;

// Appends the characters of `codes` to `text`. Codes use their low seven bits. An escape pair
// becomes one character; an escape with an unknown or missing second code becomes a blank and the
// second code is decoded on its own.
void Decode(std::string_view codes, std::string& text, const CodeObserver& observer = nullptr);

}  // namespace Gsm7

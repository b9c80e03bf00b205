// hex_digits.h: hex digits of the PDUs and status reports that modems give as text.
#pragma once
#include <string_view>

// 0..15 for "0".."9", "A".."F", "a".."f"; -1 for anything else.
int HexDigitValue(char c);

// The value 0..255 of exactly two hex digits; -1 when `text` is not two hex digits.
int HexPairToInt(std::string_view text);

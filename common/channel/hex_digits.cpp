/*
 * Turns ASCII hex digits into values: one digit of either case to 0..15, and exactly two digits to
 * 0..255, with -1 for any invalid input.
 */
#include "common/channel/hex_digits.h"

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

int HexPairToInt(std::string_view text) {
    if (text.size() != 2) {
        return -1;
    }
    const int high = HexDigitValue(text[0]);
    const int low = HexDigitValue(text[1]);
    // For example "7F" gives 7 * 16 + 15 = 127.
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

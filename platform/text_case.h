// text_case.h: names compared the way the system matches them, without regard to ASCII letter case.
// Bytes outside ASCII compare as they are, whatever the locale.
#pragma once
#include <string>
#include <string_view>

bool EqualNoCase(std::string_view a, std::string_view b);

// `text` with its ASCII letters in upper case; every other byte as it is.
std::string UpperAscii(std::string_view text);

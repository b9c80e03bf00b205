// text_case.h: names compared the way the system matches them, without regard to ASCII letter case.
// Bytes outside ASCII compare as they are, whatever the locale.
#pragma once
#include <string_view>

bool EqualNoCase(std::string_view a, std::string_view b);

/*
 * Builds printf-style text in two passes: vsnprintf with no buffer measures the length, then a
 * string of exactly that size is filled.
 */
#include "platform/format.h"

#include <cstdio>

std::string FormatV(const char* fmt, va_list args) {
    // Measuring uses up a va_list, so it works on a copy and leaves `args` for the second pass.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    // Empty output (0) and a format error (negative) both give "".
    if (length <= 0) {
        return std::string();
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    // The string's own terminator slot takes vsnprintf's zero.
    std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    return text;
}

std::string Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = FormatV(fmt, args);
    va_end(args);
    return text;
}

std::string PathJoin(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

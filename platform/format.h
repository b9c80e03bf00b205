// format.h: printf-style formatting into a std::string of any length.
#pragma once
#include <cstdarg>
#include <string>

// Format("%s/%.2d%.2d%.2d%.2d%.2d.log", dir.c_str(), day, month, year, hour, minute).
// Arguments are checked by the compiler against the format, so a "%0.2d" must be written "%.2d": the
// output is the same (printf ignores "0" together with a precision) and the compiler rejects the
// ignored flag. A format error gives "".
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

// Joins a folder and a name with exactly the separator given as written: PathJoin("a", "b") is
// "a/b", and a folder that already ends in "/" gets another one ("a//b"), which the file system accepts.
std::string PathJoin(const std::string& folder, const std::string& name);

// system_error.h: the words for a system error number, made in one place.
#pragma once
#include <string>

// "No such file or directory (2)": the C library's text for `error` and the number. Thread-safe.
std::string SystemErrorText(int error);

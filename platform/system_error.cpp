#include "platform/system_error.h"

#include <cstring>

#include "platform/format.h"

std::string SystemErrorText(int error) {
    char buffer[256] = {};
    // GNU strerror_r returns the text, which may or may not live in `buffer`.
    const char* text = strerror_r(error, buffer, sizeof(buffer));
    return Format("%s (%d)", text != nullptr ? text : "unknown error", error);
}

// archive_bytes.h: the bytes a stored file holds for a 32-bit number, to build expected files from.
#pragma once
#include <cstdint>
#include <string>

// Four bytes, least significant first.
inline std::string ArchiveInt(std::int32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF));
    }
    return bytes;
}

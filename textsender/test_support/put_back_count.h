// put_back_count.h: how often the sending threads of a host put a file back for want of their peer, as
// their debug log tells it.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include "testing/support/temp_home.h"

// Counted over every Kestlebury debug log of the instance at `home`: the channel could not be opened,
// or its request did not go out.
inline std::size_t PutBacksInDebugLog(const std::string& home) {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(home + "/logs/Kestlebury", error)) {
        const std::string text = TempHome::Read(entry.path().string());
        for (const std::string line : {"Feeder object Null, so it goes to cleanup",
                                       "ERROR_HTTPSENDGETREQFAILED, so it goes to cleanup"}) {
            for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
                ++count;
            }
        }
    }
    return count;
}

#include "host/core/password_scrambler.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/deployment_config.h"

namespace {

constexpr std::size_t kKeyPositions = 8;

std::string TrimmedOfSpace(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Leading blanks go, and trailing padding goes where a pair would begin: every pair this scramble
// writes starts with a digit, while its character may itself be a blank or a tab (a sum that wrapped
// past 255), which a plain trim would cut off together with the password's last character.
std::string TrimScrambled(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    std::string t = text.substr(first);
    for (std::size_t i = 0; i < t.size(); i += 2) {
        if (std::string_view(blanks).find(t[i]) != std::string_view::npos) {
            t.resize(i);
            break;
        }
    }
    return t;
}

// Characters count as signed 8-bit codes, so a byte above 127 adds a negative amount.
int Code(const std::string& text, std::size_t i) {
    return i < text.size() ? static_cast<int>(static_cast<std::int8_t>(text[i])) : 0;
}

int KeyCode(const std::string& key, std::size_t i) {
    return i < kKeyPositions ? Code(key, i) : 0;
}

}  // namespace

std::string EncryptPassword(const std::string& user_id, const std::string& password, const std::string& key) {
    const std::string u = TrimmedOfSpace(user_id);
    const std::string p = TrimmedOfSpace(password);
    const std::size_t n = std::max({kKeyPositions, u.size(), p.size()});
    std::string scrambled;
    for (std::size_t i = 0; i < n; ++i) {
        int s = KeyCode(key, i) + Code(u, i) + Code(p, i);
        int q = 0;
        while (s > 255) {
            s -= 255;
            ++q;
        }
        scrambled += std::to_string(q);
        scrambled += static_cast<char>(static_cast<unsigned char>(s & 0xFF));
    }
    return scrambled;
}

std::string DecryptPassword(const std::string& user_id, const std::string& scrambled,
                            const std::string& key) {
    const std::string u = TrimmedOfSpace(user_id);
    const std::string t = TrimScrambled(scrambled);
    std::string password;
    for (std::size_t i = 0; i < t.size() / 2; ++i) {
        const int k = KeyCode(key, i) + Code(u, i);
        const char digit = t[2 * i];
        const int q = digit >= '0' && digit <= '9' ? digit - '0' : 0;
        const int c = q * 255 + Code(t, 2 * i + 1) - k;
        // A stored character above 127 reads back negative, so a position where only key and id
        // contributed comes out as -256, not 0: reduce modulo 256 before dropping the empty ones, or
        // an id longer than its password leaves NUL bytes behind and never matches again.
        const int byte = ((c % 256) + 256) % 256;
        if (byte != 0) {
            password += static_cast<char>(static_cast<unsigned char>(byte));
        }
    }
    return password;
}

std::string EncryptPassword(const std::string& user_id, const std::string& password) {
    return EncryptPassword(user_id, password, Deployment().ScrambleKey);
}

std::string DecryptPassword(const std::string& user_id, const std::string& scrambled) {
    return DecryptPassword(user_id, scrambled, Deployment().ScrambleKey);
}

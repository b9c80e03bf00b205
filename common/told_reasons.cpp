#include "common/told_reasons.h"

#include <algorithm>
#include <array>

namespace {

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsWordCharacter(char c) {
    return IsAsciiDigit(c) || IsAsciiLetter(c);
}

bool IsHexDigit(char c) {
    return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameWordIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// Words after which a figure is the code of what went wrong: "status 0x00000058", "HTTP status 503",
// "native error 1045", "+CMS ERROR: 500", "error:0A000086", "exit code 2", "SQLSTATE 08001", and a
// figure a peer answered instead of its words ("the gateway answered 520, a server error").
constexpr std::array<std::string_view, 6> kCodeWords = {"status", "error",    "code",
                                                        "errno",  "sqlstate", "answered"};

// What may stand between a code word and its figure.
bool IsCodeSeparator(char c) {
    return c == ' ' || c == ':' || c == '=' || c == '#' || c == '(' || c == '[' || c == '-';
}

// "0x" and hex digits: an SMPP status or command word, or any code written in hex.
bool IsHexWord(std::string_view token) {
    return token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X') &&
           std::all_of(token.begin() + 2, token.end(), IsHexDigit);
}

// True when the token at [begin, end) of `reason` names what went wrong rather than counting or timing.
bool IsCode(std::string_view reason, std::size_t begin, std::size_t end) {
    if (IsHexWord(reason.substr(begin, end - begin))) {
        return true;
    }
    // Alone in brackets: a system error number "(111)", an SQLSTATE "[08001]", a driver's result code.
    if (begin > 0 && end < reason.size() && (reason[begin - 1] == '(' || reason[begin - 1] == '[') &&
        (reason[end] == ')' || reason[end] == ']')) {
        return true;
    }
    std::size_t at = begin;
    while (at > 0 && IsCodeSeparator(reason[at - 1])) {
        --at;
    }
    if (at == begin) {
        return false;
    }
    const std::size_t word_end = at;
    while (at > 0 && IsAsciiLetter(reason[at - 1])) {
        --at;
    }
    if (at > 0 && (IsAsciiDigit(reason[at - 1]) || reason[at - 1] == '_')) {
        return false;  // the tail of a longer name, not a word of its own
    }
    const std::string_view word = reason.substr(at, word_end - at);
    return std::any_of(kCodeWords.begin(), kCodeWords.end(),
                       [word](std::string_view code_word) { return SameWordIgnoringCase(word, code_word); });
}

}  // namespace

std::string ReasonKey(std::string_view reason) {
    std::string key;
    key.reserve(reason.size());
    std::size_t at = 0;
    while (at < reason.size()) {
        if (!IsWordCharacter(reason[at])) {
            key += reason[at++];
            continue;
        }
        std::size_t end = at;
        while (end < reason.size() && IsWordCharacter(reason[end])) {
            ++end;
        }
        const std::string_view token = reason.substr(at, end - at);
        const bool has_figure = std::any_of(token.begin(), token.end(), IsAsciiDigit);
        if (!has_figure || IsCode(reason, at, end)) {
            key += token;
        } else {
            // A count, a time, a port or an offset: its value does not make the reason another.
            bool in_figure = false;
            for (const char c : token) {
                const bool digit = IsAsciiDigit(c);
                if (!digit) {
                    key += c;
                } else if (!in_figure) {
                    key += '#';
                }
                in_figure = digit;
            }
        }
        at = end;
    }
    return key;
}

bool ToldReasons::Tell(std::string_view reason) {
    std::string key = ReasonKey(reason);
    if (std::find(m_Keys.begin(), m_Keys.end(), key) != m_Keys.end() || m_Keys.size() >= kMostReasons) {
        return false;
    }
    m_Keys.push_back(std::move(key));
    return true;
}

#include "common/told_reasons.h"

#include <algorithm>

std::string ReasonKey(std::string_view reason) {
    std::string key;
    key.reserve(reason.size());
    bool in_figure = false;
    for (const char c : reason) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit) {
            key += c;
        } else if (!in_figure) {
            key += '#';
        }
        in_figure = digit;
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

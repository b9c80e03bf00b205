// http_peer_text.h: the text helpers the HTTP peer's files share.
#pragma once
#include <string>
#include <string_view>

namespace http_peer_text {

// True when `a` and `b` are the same but for the case of ASCII letters.
bool EqualNoCase(std::string_view a, std::string_view b);
// `text` without the blanks and tabs around it.
std::string Trim(std::string_view text);

}  // namespace http_peer_text

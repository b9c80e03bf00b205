/*
 * Escapes text for HTML one byte at a time: the four markup characters always become entities, the
 * apostrophe only when asked, and every other byte is copied.
 */
#include "common/html_text.h"

std::string HtmlEscape(const std::string& text, HtmlApostrophe apostrophe) {
    std::string escaped;
    // Reserving the input length avoids regrowth for plain text; each entity makes the result
    // longer.
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += apostrophe == HtmlApostrophe::kEscaped ? "&#39;" : "'";
                break;
            default:
                escaped += c;
                break;
        }
    }
    return escaped;
}

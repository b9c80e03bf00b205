// html_text.h: outside text put into an HTML page or notice as text, so that none of it reads as markup.
#pragma once
#include <string>

// What HtmlEscape does with "'". The statistics file and most notices escape it; the sending path's
// refusal notices have always carried it as it stands.
enum class HtmlApostrophe { kEscaped, kKept };

// "&", "<", ">" and '"' as entities, "'" as "&#39;" unless kept; every other byte as it is.
std::string HtmlEscape(const std::string& text, HtmlApostrophe apostrophe = HtmlApostrophe::kEscaped);

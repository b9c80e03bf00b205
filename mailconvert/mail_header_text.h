// mail_header_text.h: the text of a header field as a reader means it (a Subject, a sender's name),
// in the system's Windows-1252: RFC 2047 encoded words ("=?UTF-8?Q?K=C3=B6ln?=") decoded from
// their charset.
#pragma once
#include <string>
#include <string_view>

namespace mail_text {

// `value` with every encoded word (Q or B encoding) decoded from its charset, a character that
// Windows-1252 lacks as '?'. The blanks between two encoded words go, as they only separate them;
// the words of one charset are joined before the conversion, so a character split between two of
// them survives. An encoded word of a charset the C library does not know, or a malformed one, stays
// as written. Text outside encoded words is taken for UTF-8 when the whole value is well-formed
// UTF-8 (a mailer that writes 8-bit headers), else for Windows-1252. A line break or zero byte that
// a word decodes to becomes a blank: a header field is one line.
std::string DecodeHeaderText(std::string_view value);

}  // namespace mail_text

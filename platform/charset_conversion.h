// charset_conversion.h: text in a single-byte character set that an outside file names (an XML
// declaration, say) to UTF-8, through the C library's iconv.
#pragma once
#include <string>
#include <string_view>

// The iconv name of a declared single-byte character set that we read: the ISO-8859 family
// ("ISO-8859-1" to "ISO-8859-16", also written "ISO8859-n" or "ISO_8859-n") and the Windows code
// pages 1250 to 1258 ("windows-125n", "cp125n"); names compared without regard to case. Empty for
// any other name: a name from a file is never handed to iconv as it stands.
std::string SingleByteCharsetName(std::string_view declared);

// `bytes` in the set `name` (as SingleByteCharsetName gives it) to UTF-8, each byte the set leaves
// undefined as U+FFFD. False, with `utf8` empty, when the C library cannot convert from that set.
// Safe from any thread.
bool SingleByteCharsetToUtf8(std::string_view bytes, const std::string& name, std::string& utf8);

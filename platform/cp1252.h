// cp1252.h: conversions between the system's single-byte text (Windows-1252) and Unicode forms.
// Used only at the edges: wide archive texts, XML input, the widgets.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The Unicode code point of one Windows-1252 byte. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same value, as Windows does.
char32_t Cp1252ToCodePoint(unsigned char byte);

// The Windows-1252 byte of a code point; false when the code page has none.
bool CodePointToCp1252(char32_t code_point, unsigned char& byte);

// UTF-16 code units (as read from little-endian data) to Windows-1252; '?' for anything the code
// page lacks, one '?' per unpaired surrogate or surrogate pair.
std::string Utf16ToCp1252(std::u16string_view text);
std::u16string Cp1252ToUtf16(std::string_view text);

// UTF-16LE bytes (two per unit; a trailing odd byte is dropped) to Windows-1252 and back.
std::string Utf16LeBytesToCp1252(std::string_view bytes);
std::string Cp1252ToUtf16LeBytes(std::string_view text);

// UTF-8 to Windows-1252: '?' for code points the code page lacks and for each malformed sequence.
std::string Utf8ToCp1252(std::string_view text);
std::string Cp1252ToUtf8(std::string_view text);

// Appends the UTF-8 form of one code point (at most U+10FFFF) to `out`.
void AppendUtf8(std::string& out, char32_t code_point);

// True when the whole of `text` is well-formed UTF-8 (shortest forms, no surrogates, at most
// U+10FFFF). Plain ASCII is.
bool IsWellFormedUtf8(std::string_view text);

// Text whose writer did not say its form: converted from UTF-8 (as Utf8ToCp1252) when the whole text
// is well-formed UTF-8, otherwise taken for Windows-1252 bytes and kept as it is. Deciding on the
// whole text matters: single-byte text often holds byte pairs that happen to form a UTF-8 character
// ("\xDF\x85", ß followed by …), which must not be merged into one.
std::string Utf8OrCp1252ToCp1252(std::string_view text);

// Where to cut `text` to at most `pos` bytes without splitting a character: `pos`, or the start of
// the well-formed UTF-8 sequence that `pos` falls inside. Bytes that are not part of one (single-byte
// text) are characters of their own, so any position between them is a boundary.
std::size_t Utf8CutPosition(std::string_view text, std::size_t pos);

// The characters of UTF-8 `text` that Windows-1252 cannot hold, each once, in the order they first
// appear, as UTF-8 (a malformed sequence shows as U+FFFD). Empty when the whole text converts.
std::string CharactersOutsideCp1252(std::string_view text);

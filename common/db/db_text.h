// db_text.h: the form our text takes on a connection whose driver speaks UTF-8 (PostgreSQL).
//
// The system's text is Windows-1252 bytes, and any byte may arrive in a sender or a subject. The
// server's own WIN1252 conversion refuses the five bytes the code page leaves undefined, so every
// statement holding one would fail. We convert ourselves instead, so that every byte value survives:
//   - each byte becomes its code point, the five undefined ones (0x81, 0x8D, 0x8F, 0x90, 0x9D) the C1
//     control of the same value, as Windows' own conversion does;
//   - a zero byte, which a PostgreSQL text cannot hold, becomes U+2400 (SYMBOL FOR NULL), which no
//     Windows-1252 byte produces, so it reads back as the zero byte.
// Rows stored through the server's WIN1252 conversion read back unchanged (the same mapping).
#pragma once
#include <string>
#include <string_view>

// Windows-1252 bytes to the UTF-8 sent to the database.
std::string Cp1252ToDatabaseUtf8(std::string_view text);

// UTF-8 read from the database back to Windows-1252 bytes. A character the code page lacks becomes
// '?'; a byte that is not part of well-formed UTF-8 (a row a SQL_ASCII database kept as raw bytes)
// stays as it is.
std::string DatabaseUtf8ToCp1252(std::string_view text);

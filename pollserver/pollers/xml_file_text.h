// xml_file_text.h: a message file's bytes made ready for the XML parser, read in the encoding the
// file declares.
//
// The parser reads UTF-8, UTF-16 and UTF-32 itself (by byte-order mark or by the shape of "<?xml"),
// and would take any other byte-oriented file for UTF-8. So a file in another encoding is converted
// to UTF-8 first:
//   - declared UTF-8: as it stands;
//   - declared Windows-1252, ISO-8859-1, Latin-1 or US-ASCII: read as Windows-1252, which holds
//     ISO-8859-1's printable characters and gives the bytes 0x80-0x9F the characters such files
//     usually mean by them (as web browsers read these declarations);
//   - declared another ISO-8859 part or Windows code page: converted by the C library;
//   - no encoding declared: UTF-8 when the whole file is well-formed UTF-8, otherwise Windows-1252;
//   - an encoding we do not read: as if none were declared, with a note for the log.
#pragma once
#include <string>

struct XmlFileText {
    bool IsUtf8 = true;  // Bytes are UTF-8; false: UTF-16 or UTF-32, for the parser to read itself
    std::string Bytes;
    std::string Note;  // for the debug log: why the declaration was not followed; "" when it was
};

XmlFileText PrepareXmlFileText(std::string bytes);

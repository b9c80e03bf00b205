/*
 * Checks PrepareXmlFileText against a table of files, each with the expected UTF-8 flag, the exact
 * bytes handed on and whether a note for the log should appear.
 */
#include "pollserver/pollers/xml_file_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XmlFileTextTest, TheFileIsReadInTheEncodingItDeclares) {
    // A declaration that is unclosed, or an encoding named outside it, counts as no declaration:
    // those rows are read as undeclared single-byte text and carry no note.
    const struct {
        const char* name;
        std::string file;
        bool utf8;
        std::string bytes;
        // True only where a closed declaration names an encoding that is not read, including a
        // name that is not one.
        bool noted;
    } cases[] = {
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"utf-8\"?><M a=\"\xC3\xBC\"/>", true,
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><M a=\"\xC3\xBC\"/>", false},
        {"UTF-8 mark dropped", "\xEF\xBB\xBF<M/>", true, "<M/>", false},
        {"UTF-16 left to the parser", std::string("\xFF\xFE<\0M\0", 6), false,
         std::string("\xFF\xFE<\0M\0", 6), false},
        {"ISO-8859-15", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><M a=\"\xA4\"/>", true,
         "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><M a=\"\xE2\x82\xAC\"/>", false},
        {"Windows-1252 keeps the undefined bytes",
         "<?xml version=\"1.0\" encoding=\"cp1252\"?><M a=\"\x80\x81\"/>", true,
         "<?xml version=\"1.0\" encoding=\"cp1252\"?><M a=\"\xE2\x82\xAC\xC2\x81\"/>", false},
        {"undeclared UTF-8", "<M a=\"\xC3\xBC\"/>", true, "<M a=\"\xC3\xBC\"/>", false},
        {"undeclared single-byte", "<M a=\"\xFC\"/>", true, "<M a=\"\xC3\xBC\"/>", false},
        {"an encoding named outside the declaration", "<M encoding=\"ISO-8859-15\" a=\"\xA4\"/>", true,
         "<M encoding=\"ISO-8859-15\" a=\"\xC2\xA4\"/>", false},
        {"an unclosed declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\" <M a=\"\xA4\"/>", true,
         "<?xml version=\"1.0\" encoding=\"ISO-8859-15\" <M a=\"\xC2\xA4\"/>", false},
        {"an encoding not read here", "<?xml version=\"1.0\" encoding=\"EBCDIC-US\"?><M a=\"\xFC\"/>", true,
         "<?xml version=\"1.0\" encoding=\"EBCDIC-US\"?><M a=\"\xC3\xBC\"/>", true},
        {"a name that is not one", "<?xml version=\"1.0\" encoding=\"../x\n\"?><M/>", true,
         "<?xml version=\"1.0\" encoding=\"../x\n\"?><M/>", true},
    };
    // Every row is checked on all three outputs, with its name attached, so a failing row names
    // itself.
    for (const auto& c : cases) {
        const XmlFileText text = PrepareXmlFileText(c.file);
        EXPECT_EQ(text.IsUtf8, c.utf8) << c.name;
        EXPECT_EQ(text.Bytes, c.bytes) << c.name;
        // Only whether a note exists is compared, so its wording can change without breaking a
        // row.
        EXPECT_EQ(!text.Note.empty(), c.noted) << c.name << ": " << text.Note;
    }
}

}  // namespace

/*
 * Checks DecodeHeaderText against a table of header values and the Windows-1252 bytes each should
 * yield, covering Q and B encoding, blanks between words, charset runs, unknown or malformed words
 * and 8-bit text outside words.
 */
#include "mailconvert/mail_header_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Expected texts are Windows-1252 bytes written as escapes. A literal is split after an escape
// such as \xDF so that the letter after it is not read as more hex digits. The split-character row
// passes only because words of one charset are joined before conversion.
TEST(MailHeaderTextTest, EncodedWordsAreDecodedFromTheirCharsetIntoWindows1252) {
    const struct {
        const char* name;
        std::string value;
        std::string text;
    } cases[] = {
        {"Q encoding", "=?UTF-8?Q?K=C3=B6ln?=", "K\xF6ln"},
        {"B encoding, lower case", "=?utf-8?b?R3LDvMOfZSAxMCDigqw=?=",
         "Gr\xFC\xDF"
         "e 10 \x80"},
        {"underscore is a blank in Q", "=?UTF-8?q?a_b=5Fc?=", "a b_c"},
        {"plain words around keep their blanks", "Re: =?UTF-8?Q?K=C3=B6ln?= today", "Re: K\xF6ln today"},
        {"blanks between two words go", "=?UTF-8?Q?Gr=C3=BC?=  =?UTF-8?B?w59l?=",
         "Gr\xFC\xDF"
         "e"},
        {"words joined by a folded line", "=?UTF-8?Q?Gr=C3=BC?==?UTF-8?Q?=C3=9Fe?=",
         "Gr\xFC\xDF"
         "e"},
        {"a character split between two words", "=?UTF-8?Q?=E2=82?= =?UTF-8?Q?=AC?=", "\x80"},
        {"words of two charsets", "=?ISO-8859-15?Q?=A4=BD?= =?UTF-8?Q?=E2=82=AC?=", "\x80\x9C\x80"},
        {"a language after the charset", "=?UTF-8*de?Q?K=C3=B6ln?=", "K\xF6ln"},
        {"a character Windows-1252 lacks", "=?UTF-8?Q?=CE=A9mega?=", "?mega"},
        {"ISO-8859-1 as it stands", "=?iso-8859-1?q?caf=E9?=", "caf\xE9"},
        {"a charset nobody knows stays written",
         "a =?x-unknown?Q?b?= =?UTF-8?Q?c?=", "a =?x-unknown?Q?b?= c"},
        {"an unknown encoding stays written", "=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
        {"a blank inside stays written", "=?UTF-8?Q?a b?=", "=?UTF-8?Q?a b?="},
        {"bad base64 stays written", "=?UTF-8?B?w5%=?=", "=?UTF-8?B?w5%=?="},
        {"no closing", "=?UTF-8?Q?abc", "=?UTF-8?Q?abc"},
        {"a line break becomes a blank", "=?UTF-8?Q?a=0D=0Ab=00?=", "a  b "},
        {"a malformed pair the library takes in whole", "=?CP949?Q?a=A2=E8?= b", "a? b"},
        {"8-bit UTF-8 outside words",
         "Gr\xC3\xBC\xC3\x9F"
         "e =?UTF-8?Q?=E2=82=AC?=",
         "Gr\xFC\xDF"
         "e \x80"},
        {"8-bit Windows-1252 as it stands",
         "Gr\xFC\xDF"
         "e",
         "Gr\xFC\xDF"
         "e"},
        {"nothing encoded", "Meeting at ten", "Meeting at ten"},
        {"empty", "", ""},
    };
    // Each row runs through the decoder on its own, and its name in the failure message tells
    // which case broke.
    for (const auto& c : cases) {
        EXPECT_EQ(mail_text::DecodeHeaderText(c.value), c.text) << c.name;
    }
}

}  // namespace

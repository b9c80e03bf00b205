/*
 * Checks the SMS-SUBMIT builders in three ways: against fixed hex strings and single octets read
 * at known offsets, against an independent decoder (python3-gammu through DecodeModemPdus) that
 * must read each built PDU back to the expected number, coding, class, header and text, and
 * against the formatted reference layout (FormattedSeptets, FormattedUcs2) over boundary and
 * random texts. The hex offsets, such as substr(22, 2), count hex characters. They hold only for
 * the destination "+12345", whose field takes ten hex characters. The random texts come from fixed
 * seeds, so each run checks the same bytes.
 */
#include "textsender/feeders/gsm_submit_pdu.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/debug_log.h"
#include "platform/cp1252.h"
#include "platform/format.h"
#include "textsender/feeders/message_feeder.h"
#include "textsender/feeders/modem_test_bench.h"
#include "textsender/test_support/formatted_septets.h"

namespace {

namespace Pdu = GsmSubmitPdu;

// What one PDU must decode to.
struct Expected {
    std::string name;
    std::string pdu;
    std::string number;
    std::string coding;         // gammu's name
    std::string message_class;  // "-1" none, "0" flash
    int part = -1;              // -1: no header
    int parts = 0;
    unsigned int reference = 0;
    // The UTF-8 of the text the decoder should show; it is compared as hex through ModemUtf8Hex,
    // the form the decoder's text takes.
    std::string text_utf8;
};

// Decodes all PDUs in one DecodeModemPdus call and checks each decoded row against the case of the
// same index; the loop stops at the shorter of the two lists.
void ExpectDecodedAs(const std::vector<Expected>& cases) {
    std::vector<std::string> pdus;
    for (const Expected& c : cases) {
        pdus.push_back(c.pdu);
    }
    const std::vector<GammuPdu> decoded = DecodeModemPdus(pdus);
    for (std::size_t i = 0; i < cases.size() && i < decoded.size(); ++i) {
        const Expected& c = cases[i];
        const GammuPdu& d = decoded[i];
        SCOPED_TRACE(c.name + ": " + c.pdu);
        EXPECT_EQ(d.type, "Submit");
        EXPECT_EQ(d.number, c.number);
        EXPECT_EQ(d.coding, c.coding);
        EXPECT_EQ(d.message_class, c.message_class);
        // Every builder writes the relative validity octet AA, which the decoder reports as "4D".
        EXPECT_EQ(d.validity, "4D");  // relative "AA": four days
        if (c.part < 0) {
            EXPECT_EQ(d.header, "NoUDH");
        } else {
            EXPECT_EQ(d.header, "ConcatenatedMessages16bit");
            // Reference, part and total are compared as decimal text, the form the decoder gives
            // them in.
            EXPECT_EQ(d.reference, std::to_string(c.reference));
            EXPECT_EQ(d.part, std::to_string(c.part));
            EXPECT_EQ(d.parts, std::to_string(c.parts));
        }
        EXPECT_EQ(d.text_hex, ModemUtf8Hex(c.text_utf8));
    }
}

// The first octet of a PDU (after the empty message-centre octet).
std::string FirstOctet(const SubmitPdu& pdu) {
    // Skips the two hex characters of the "00" message-centre octet, so a part with a header reads
    // "51", the header flag 40 plus the 11 of a plain submit.
    return pdu.Hex.substr(2, 2);
}

std::string Repeat(const std::string& piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

// Every character of these texts maps to the GSM character that shows the same.
std::string ExpectedGsmText(const std::string& text) {
    return Cp1252ToUtf8(text);
}

// Writes each Windows-1252 byte as its code point in four upper-case hex digits, the UCS-2 text
// BuildFlash puts after its length octet; the upper case sets it apart from BuildUnicode's
// lower-case units.
std::string FormattedUcs2(const std::string& text) {
    std::string hex;
    for (char c : text) {
        hex += Format("%04X", static_cast<unsigned>(Cp1252ToCodePoint(static_cast<unsigned char>(c))));
    }
    return hex;
}

// Texts of every length class and character kind: plain, escaped, Windows-1252 and control bytes.
std::vector<std::string> VariedTexts() {
    // The fixed texts sit on size edges: 7 and 8 septets both pack into seven octets, 159
    // characters plus an escaped "[" make 161 septets, and 160 and 161 straddle one message.
    std::vector<std::string> texts = {"",
                                      "a",
                                      "hello",
                                      "[]{}~^|\\\x80",
                                      std::string(7, 'z'),
                                      std::string(8, 'z'),
                                      std::string(159, 'q') + "[",
                                      std::string(160, 'k'),
                                      std::string(161, 'k')};
    // The fixed seed gives the same random texts on every run; the sizes straddle the flash limits
    // 62/63 and 70/71 and the part size 152/153.
    std::mt19937 random(31);
    for (const std::size_t size : {1u, 9u, 62u, 63u, 70u, 71u, 152u, 153u, 300u, 1000u}) {
        std::string text(size, ' ');
        for (char& c : text) {
            c = static_cast<char>(random() % 256);
        }
        texts.push_back(text);
    }
    return texts;
}

}  // namespace

TEST(GsmSubmitPduTest, DestinationFieldSwapsDigitsAndMarksInternationalNumbers) {
    const struct {
        const char* name;
        std::string number;
        bool valid;
        std::string field;
    } cases[] = {
        {"international, odd", "+12345", true, "05912143F5"},
        {"national, even", "0123", true, "04811032"},
        {"twenty digits", "+" + std::string(20, '9'), true, "1491" + std::string(20, '9')},
        {"twenty-one digits", std::string(21, '1'), false, ""},
        {"empty", "", false, ""},
        {"plus alone", "+", false, ""},
        {"letters", "+49AB", false, ""},
        {"command characters", "123\r\nAT", false, ""},
        {"blank inside", "12 34", false, ""},
    };
    // The field is preset so that a refused number can be seen to leave it unchanged; in the
    // twenty-digit case the length octet 14 is hex for 20, and the swapped nines read the same.
    for (const auto& c : cases) {
        std::string field = "untouched";
        EXPECT_EQ(Pdu::DestinationField(c.number, field), c.valid) << c.name;
        EXPECT_EQ(field, c.valid ? c.field : "untouched") << c.name;
    }
}

TEST(GsmSubmitPduTest, PlainMessagePacksSeptetsAndCountsLength) {
    SubmitPdu pdu;
    int left = -1;
    // Layout: 00 message centre, 11 first octet, 00 reference, 05912143F5 destination, 00 protocol
    // id, 00 coding, AA validity, 05 septets, then the five septets of "hello" packed into five
    // octets.
    ASSERT_TRUE(Pdu::BuildPlain("+12345", "hello", false, 160, pdu, left));
    EXPECT_EQ(pdu.Hex, "00110005912143F50000AA05E8329BFD06");
    EXPECT_EQ(left, 0);
    // 34 hex characters are 17 octets; without the message-centre octet that gives 16.
    EXPECT_EQ(pdu.CmgsLength(), 16);
    // Asking for a report turns the first octet from 11 into 31, and the national number gets type
    // 81.
    ASSERT_TRUE(Pdu::BuildPlain("0123", "hello", true, 160, pdu, left));
    EXPECT_EQ(pdu.Hex,
              "0031000481103200"
              "00AA05E8329BFD06");
}

TEST(GsmSubmitPduTest, PlainMessageNeverHoldsMoreThanOneMessage) {
    // In the escape case "[" takes two septets, so 159 + 2 = 161 would pass 160 and the pair stays
    // out whole, leaving 1; a limit of 250 is held to 160, leaving 90.
    const struct {
        const char* name;
        std::string text;
        std::size_t limit;
        int septets;
        int left;
    } cases[] = {
        {"within the size", std::string(100, 'a'), 160, 100, 0},
        {"cut at the size", std::string(200, 'a'), 160, 160, 40},
        {"escape pair does not fit the last place", std::string(159, 'a') + "[", 160, 159, 1},
        {"size above one message", std::string(250, 'a'), 250, 160, 90},
        {"smaller size", std::string(50, 'a'), 20, 20, 30},
        {"empty", "", 160, 0, 0},
    };
    for (const auto& c : cases) {
        SubmitPdu pdu;
        int left = -1;
        ASSERT_TRUE(Pdu::BuildPlain("+12345", c.text, false, c.limit, pdu, left)) << c.name;
        // Hex characters 22 and 23 are the user-data length octet, after 00 11 00, the
        // ten-character field of "+12345" and 00 00 AA.
        EXPECT_EQ(pdu.Hex.substr(22, 2), Format("%02X", c.septets)) << c.name;
        EXPECT_EQ(left, c.left) << c.name;
    }
}

TEST(GsmSubmitPduTest, ReportConcatenatedMessageOf300CharactersGoesOutAsTwoParts) {
    const std::string text = Repeat("abcdefghij", 30);
    std::vector<SubmitPdu> parts;
    ASSERT_TRUE(Pdu::BuildMultipart("+12345", text, true, 0x1234, parts));
    ASSERT_EQ(parts.size(), 2u);
    // 51 marks a part with a header and no report; 71 marks the last part, which also asks for the
    // report.
    EXPECT_EQ(FirstOctet(parts[0]), "51");
    EXPECT_EQ(FirstOctet(parts[1]), "71");
    // user data length = septets + the 8 of the header, then the header itself
    EXPECT_EQ(parts[0].Hex.substr(22, 16),
              "A0060804123402"
              "01");
    // 9C is 156: the 148 septets left of the 300, plus 8.
    EXPECT_EQ(parts[1].Hex.substr(22, 16),
              "9C060804123402"
              "02");
}

TEST(GsmSubmitPduTest, ConcatenationCutsByConvertedSeptetsSoNothingIsLostOrDoubled) {
    // Worked cuts: 81 "[" make 162 septets, so 76 pairs fill 152 and 5 pairs (10) remain; 151 "a"
    // plus "]" would need 153, so the pair moves and part two holds 2 + 10 = 12; 130 "a" and 20
    // "~" make 170, cut as 130 + 22 and then 18.
    const struct {
        const char* name;
        std::string text;
        std::vector<int> septets;  // per part, header excluded
    } cases[] = {
        {"160 plain characters: one message", std::string(160, 'a'), {160}},
        {"161 plain characters", std::string(161, 'a'), {152, 9}},
        {"304 plain characters: two full parts", std::string(304, 'x'), {152, 152}},
        {"80 escaped characters fit one message", std::string(80, '['), {160}},
        {"81 escaped characters", std::string(81, '['), {152, 10}},
        {"escape pair at the cut moves whole", std::string(151, 'a') + "]" + std::string(10, 'b'), {151, 12}},
        {"150 characters, 20 escaped: more than 160 septets",
         std::string(130, 'a') + std::string(20, '~'),
         {152, 18}},
    };
    for (const auto& c : cases) {
        std::vector<SubmitPdu> parts;
        ASSERT_TRUE(Pdu::BuildMultipart("+12345", c.text, false, 7, parts)) << c.name;
        ASSERT_EQ(parts.size(), c.septets.size()) << c.name;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // Only a message of several parts counts the 8 header septets in its length.
            const int header = parts.size() > 1 ? 8 : 0;
            EXPECT_EQ(parts[i].Hex.substr(22, 2), Format("%02X", c.septets[i] + header))
                << c.name << " part " << i;
        }
    }
}

TEST(GsmSubmitPduTest, FlashMessageOf124CharactersGivesTwoPartsOf62) {
    const std::string text = Repeat("ab", 62);
    std::vector<SubmitPdu> parts;
    ASSERT_TRUE(Pdu::BuildFlash("+12345", text, false, 0xBEEF, parts));
    ASSERT_EQ(parts.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(FirstOctet(parts[i]), "51");
        // At hex 16, after 00 51 00 and the destination, come protocol id 00, coding 18 (UCS-2
        // with message class 0) and validity AA.
        EXPECT_EQ(parts[i].Hex.substr(16, 6), "0018AA");
        EXPECT_EQ(parts[i].Hex.substr(22, 2), "83");  // 7 + 124 octets
    }
    // One byte gives one two-octet unit: length 02, then the unit, with no header.
    ASSERT_TRUE(Pdu::BuildFlash("+12345", "\xE9", false, 0, parts));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].Hex.substr(22), "0200E9");
}

TEST(GsmSubmitPduTest, UnicodeMessageUsesLowerCaseUnitsAndIsNeverCut) {
    SubmitPdu pdu;
    ASSERT_TRUE(Pdu::BuildUnicode("+12345", u"\u20ACb", false, pdu));
    // The UCS-2 length counts octets, so two units give 04; the units are written in lower-case
    // hex.
    EXPECT_EQ(pdu.Hex, "00110005912143F50008AA0420ac0062");
    // 70 units fill the 140 octets; 71 are refused rather than cut.
    EXPECT_TRUE(Pdu::BuildUnicode("+12345", std::u16string(70, u'x'), true, pdu));
    EXPECT_FALSE(Pdu::BuildUnicode("+12345", std::u16string(71, u'x'), true, pdu));
}

TEST(GsmSubmitPduTest, BadNumberBuildsNothing) {
    SubmitPdu pdu;
    std::vector<SubmitPdu> parts;
    int left = 0;
    EXPECT_FALSE(Pdu::BuildPlain("12\x1A", "x", false, 160, pdu, left));
    EXPECT_FALSE(Pdu::BuildMultipart("", "x", false, 1, parts));
    EXPECT_FALSE(Pdu::BuildFlash("+", "x", false, 1, parts));
    EXPECT_FALSE(Pdu::BuildUnicode("1;2", u"x", false, pdu));
    // None of the failed builds added anything to parts.
    EXPECT_TRUE(parts.empty());
}

TEST(GsmSubmitPduTest, ReferenceIsDrawnFromZeroTo32767) {
    // The draws only bound the range; they do not check how the values spread.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_LE(Pdu::DrawReference(), 32767u);
    }
}

// Every form the builder makes, read back by an independent decoder (python3-gammu).
TEST(GsmSubmitPduTest, IndependentDecoderReadsEveryPduAsBuilt) {
    std::vector<Expected> cases;
    SubmitPdu pdu;
    std::vector<SubmitPdu> parts;
    int left = 0;

    // The expected decoded text is this input unchanged.
    const std::string plain = "Hello World @ $ _ 0123 ?!";
    ASSERT_TRUE(Pdu::BuildPlain("+4915112345678", plain, false, 160, pdu, left));
    cases.push_back({"plain", pdu.Hex, "+4915112345678", "Default_No_Compression", "-1", -1, 0, 0, plain});
    ASSERT_TRUE(Pdu::BuildPlain("0123", plain, true, 160, pdu, left));
    cases.push_back(
        {"plain, report, national", pdu.Hex, "0123", "Default_No_Compression", "-1", -1, 0, 0, plain});
    // Escaped characters take two septets each; the expected text is the input read as
    // Windows-1252.
    const std::string escapes = "[x]{y}|~^\\\x80";
    ASSERT_TRUE(Pdu::BuildPlain("+12345", escapes, false, 160, pdu, left));
    cases.push_back(
        {"escapes", pdu.Hex, "+12345", "Default_No_Compression", "-1", -1, 0, 0, ExpectedGsmText(escapes)});
    const std::string accents =
        "\xA3\xA5\xE8\xE9\xF9\xEC\xF2\xC7\xD8\xF8\xC5\xE5\xC6\xE6\xDF\xC9\xA4\xA1\xC4\xD6\xD1\xDC\xA7\xBF\xE4"
        "\xF6\xF1\xFC\xE0";
    ASSERT_TRUE(Pdu::BuildPlain("+12345", accents, false, 160, pdu, left));
    cases.push_back(
        {"accents", pdu.Hex, "+12345", "Default_No_Compression", "-1", -1, 0, 0, ExpectedGsmText(accents)});
    ASSERT_TRUE(Pdu::BuildPlain("+12345", "", false, 160, pdu, left));
    cases.push_back({"empty", pdu.Hex, "+12345", "Default_No_Compression", "-1", -1, 0, 0, ""});
    // The alphabet repeated 7 times gives 182 characters to cut from; the lengths sit around the
    // eight-septet packing round and one full message.
    for (int length : {1, 7, 8, 9, 15, 16, 160}) {
        const std::string text = Repeat("abcdefghijklmnopqrstuvwxyz", 7).substr(0, length);
        ASSERT_TRUE(Pdu::BuildPlain("+12345", text, false, 160, pdu, left));
        cases.push_back({"plain of " + std::to_string(length), pdu.Hex, "+12345", "Default_No_Compression",
                         "-1", -1, 0, 0, text});
    }

    // Concatenated: each part holds its share of the text, and the shares together give it all.
    const std::string long_text = Repeat("The quick brown fox [jumps] over {the} lazy dog. ", 8);
    // Each 49-character sentence holds four escaped characters, so the 8 sentences make 392 + 32 =
    // 424 septets: parts of 152, 152 and 120.
    ASSERT_TRUE(Pdu::BuildMultipart("+12345", long_text, true, 31000, parts));
    ASSERT_GE(parts.size(), 3u);
    std::vector<std::size_t> multipart_rows;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        multipart_rows.push_back(cases.size());
        // Each part's expected text is left empty here; the parts are checked together further
        // down by joining their decoded text.
        cases.push_back({"multipart part " + std::to_string(i + 1), parts[i].Hex, "+12345",
                         "Default_No_Compression", "-1", static_cast<int>(i + 1),
                         static_cast<int>(parts.size()), 31000, ""});
    }
    // A text that fits one message comes back as one plain PDU, so it is expected with no header.
    ASSERT_TRUE(Pdu::BuildMultipart("+12345", "short", false, 5, parts));
    cases.push_back(
        {"multipart of one part", parts[0].Hex, "+12345", "Default_No_Compression", "-1", -1, 0, 0, "short"});

    const std::string flash = "Flash \xE9\xFC \x80";
    ASSERT_TRUE(Pdu::BuildFlash("+12345", flash, false, 0, parts));
    cases.push_back(
        {"flash", parts[0].Hex, "+12345", "Unicode_No_Compression", "0", -1, 0, 0, Cp1252ToUtf8(flash)});
    // 130 characters pass 70, so there are (130 + 61) / 62 = 3 parts of 62, 62 and 6; substr gives
    // the short last share.
    const std::string long_flash = Repeat("0123456789", 13);
    ASSERT_TRUE(Pdu::BuildFlash("+12345", long_flash, true, 4242, parts));
    ASSERT_EQ(parts.size(), 3u);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        cases.push_back({"flash part " + std::to_string(i + 1), parts[i].Hex, "+12345",
                         "Unicode_No_Compression", "0", static_cast<int>(i + 1), 3, 4242,
                         long_flash.substr(i * 62, 62)});
    }

    ASSERT_TRUE(Pdu::BuildUnicode("+12345", u"\u041F\u0440\u0438\u0432\u0435\u0442 \u20AC", false, pdu));
    cases.push_back({"unicode", pdu.Hex, "+12345", "Unicode_No_Compression", "-1", -1, 0, 0,
                     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x82\xAC"});

    // The multipart rows carry their text separately: compare the joined parts with the whole.
    std::vector<std::string> pdus;
    for (const Expected& c : cases) {
        pdus.push_back(c.pdu);
    }
    const std::vector<GammuPdu> decoded = DecodeModemPdus(pdus);
    // The size is asserted before any row is read by index below.
    ASSERT_EQ(decoded.size(), cases.size());
    std::string joined;
    // Joining the decoded text in part order must rebuild the whole text, so a character lost or
    // repeated at a cut shows up.
    for (std::size_t row : multipart_rows) {
        joined += decoded[row].text_hex;
        cases[row].text_utf8 = "";
    }
    EXPECT_EQ(joined, ModemUtf8Hex(long_text));
    std::vector<Expected> single;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The single-message rows go to ExpectDecodedAs, which decodes them again on its own.
        if (std::find(multipart_rows.begin(), multipart_rows.end(), i) == multipart_rows.end()) {
            single.push_back(cases[i]);
        }
    }
    ExpectDecodedAs(single);
    // The parts themselves: everything but the text.
    for (std::size_t row : multipart_rows) {
        const Expected& c = cases[row];
        const GammuPdu& d = decoded[row];
        EXPECT_EQ(d.type, "Submit") << c.name;
        EXPECT_EQ(d.number, "+12345") << c.name;
        EXPECT_EQ(d.header, "ConcatenatedMessages16bit") << c.name;
        EXPECT_EQ(d.reference, "31000") << c.name;
        EXPECT_EQ(d.part, std::to_string(c.part)) << c.name;
        EXPECT_EQ(d.parts, std::to_string(c.parts)) << c.name;
        EXPECT_EQ(d.validity, "4D") << c.name;
    }
}

TEST(GsmSubmitPduTest, TablePackerGivesTheOctetsOfTheFormattedOne) {
    std::mt19937 random(7);
    // Sizes 0 to 330 take every remainder modulo eight many times, so every short last round of
    // the eight-into-seven packing is compared.
    for (std::size_t size = 0; size <= 330; ++size) {
        std::string codes(size, '\0');
        for (char& c : codes) {
            c = static_cast<char>(random() % 256);  // the high bit is not a septet's
        }
        EXPECT_EQ(Pdu::PackSeptets(codes), FormattedSeptets(codes)) << size;
    }
    CDebugLog closed;  // a log given but not open writes nothing and changes nothing
    EXPECT_EQ(Pdu::PackSeptets("hello world", &closed), FormattedSeptets("hello world"));
}

TEST(GsmSubmitPduTest, BuiltPdusKeepTheFormattedLayout) {
    for (const std::string& text : VariedTexts()) {
        SCOPED_TRACE(Format("%zu bytes", text.size()));
        SubmitPdu pdu;
        int left = -1;
        // With the report the prefix is 003100. The expected user data is rebuilt from
        // ConvertToGSM with the same limit of 160, so both sides cut the text the same way.
        ASSERT_TRUE(Pdu::BuildPlain("+4917012345", text, true, 160, pdu, left));
        std::string codes;
        int ignored = 0;
        CMessageFeeder::ConvertToGSM(text, codes, ignored, 160);
        std::string field;
        ASSERT_TRUE(Pdu::DestinationField("+4917012345", field));
        EXPECT_EQ(pdu.Hex, "003100" + field + "0000AA" + Format("%02X", static_cast<unsigned>(codes.size())) +
                               FormattedSeptets(codes));

        std::vector<SubmitPdu> parts;
        ASSERT_TRUE(Pdu::BuildFlash("0123", text, false, 0xBEEF, parts));
        // Above 70 characters the count is ceil(size / 62): 71 bytes give 2, 300 give 5, 1000 give
        // 17.
        const std::size_t total = text.size() <= 70 ? 1 : (text.size() + 61) / 62;
        ASSERT_EQ(parts.size(), total);
        for (std::size_t i = 0; i < total; ++i) {
            const std::string chars = total == 1 ? text : text.substr(i * 62, 62);
            // The single form's length is 2 octets per character; a part's length adds the 7
            // header octets, and its header holds reference BEEF, the total and the part number
            // counted from 1.
            const std::string expected =
                total == 1
                    ? "001100048110320018AA" + Format("%02X", static_cast<unsigned>(2 * chars.size()))
                    : "005100048110320018AA" + Format("%02X", static_cast<unsigned>(7 + 2 * chars.size())) +
                          Format("060804%04X%02X%02X", 0xBEEFu, static_cast<unsigned>(total),
                                 static_cast<unsigned>(i + 1));
            EXPECT_EQ(parts[i].Hex, expected + FormattedUcs2(chars)) << i;
        }

        std::u16string units;
        std::string unit_hex;
        for (std::size_t i = 0; i < text.size() && i < 70; ++i) {
            // Each unit takes the byte as its high octet and the index as its low one, so no two
            // units are the same; stopping at 70 keeps the message within one PDU.
            const char16_t unit = static_cast<char16_t>((static_cast<unsigned char>(text[i]) << 8) | i);
            units.push_back(unit);
            // %.4x gives four lower-case digits, the case BuildUnicode writes.
            unit_hex += Format("%.4x", static_cast<unsigned>(unit));
        }
        ASSERT_TRUE(Pdu::BuildUnicode("+12345", units, false, pdu));
        EXPECT_EQ(pdu.Hex, "00110005912143F50008AA" +
                               Format("%02X%s", static_cast<unsigned>(units.size() * 2), unit_hex.c_str()));
    }
}

// mail_parser_test.cpp: header reading, recipients and text extraction on hand-made mails.
#include "mailconvert/mail_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailconvert/mail_test_source.h"

namespace {

// A std::string copy of the notice, so that it fits the std::string text field of the case table
// below and compares with what was written.
const std::string kNotice(CMailParser::kEncodedNotice);

// The leading "\r\n" is what makes the delimiter match the parser's Boundary.line, and the added
// "\r\n" after `headers` (which must end in their own CRLF) forms the blank line ProcessPart looks
// for. For example, Part(kHtml, "x") gives "\r\n--b1\r\nContent-Type: text/html\r\n\r\nx". A body
// therefore ends with no line break of its own, so the text of a part written before the next Part
// is exactly its body.
std::string Part(const std::string& headers, const std::string& body, const std::string& boundary = "b1") {
    return "\r\n--" + boundary + "\r\n" + headers + "\r\n" + body;
}

// Matches Boundary.end ("\r\n--b1--"), so TakeBoundaryLine reports End and no further part is
// looked for.
std::string End(const std::string& boundary = "b1") {
    return "\r\n--" + boundary + "--\r\n";
}

// The preamble sentence is followed directly by the parts, whose own leading CRLF starts the first
// delimiter that SkipToFirstBoundary finds.
std::string Multipart(const std::string& subtype, const std::string& parts,
                      const std::string& boundary = "b1") {
    return "To: 1@sms.example\r\nContent-Type: multipart/" + subtype + "; boundary=\"" + boundary +
           "\"\r\n\r\n" + "This is a multi-part message in MIME format." + parts;
}

// `extraHeaders` must be empty or end in CRLF; the added "\r\n" then closes the header with the
// CRLF blank line that ExtractText needs for text/plain.
std::string TextMail(const std::string& extraHeaders, const std::string& body) {
    return "To: 1@sms.example\r\nContent-Type: text/plain; charset=us-ascii\r\n" + extraHeaders + "\r\n" +
           body;
}

// Each header constant ends in CRLF so that they can be concatenated into one header block for
// Part or TextMail.
const std::string kPlain = "Content-Type: text/plain; charset=\"us-ascii\"\r\n";
const std::string kHtml = "Content-Type: text/html\r\n";
const std::string kQp = "Content-Transfer-Encoding: quoted-printable\r\n";
const std::string kBase64 = "Content-Transfer-Encoding: base64\r\n";

}  // namespace

TEST(MailParserTest, ExtractTextFollowsTheMailStructure) {
    // Holds both a dashed line and a quoted line: with no Content-Type, WriteRaw writes every
    // byte, header included, and never looks for the cut markers.
    const std::string raw = "To: 1@sms.example\r\nSubject: s\r\n\r\nHello\r\n-----\r\n> quoted\r\n";
    const struct {
        const char* name;
        std::string mail;
        // What ExtractText returns: false only where no text part could be found, not merely when
        // nothing was written.
        bool found;
        std::string text;
    } cases[] = {
        {"no Content-Type gives the whole raw mail", raw, true, raw},
        {"capitalised Text/Plain is no known type", "Content-Type: Text/Plain\r\n\r\nHello", true, ""},
        {"other type gives nothing", "Content-Type: application/pdf\r\n\r\n%PDF", true, ""},
        {"text/plain body", TextMail("", "Hello\r\nWorld\r\n"), true, "Hello\r\nWorld\r\n"},
        {"text/plain without an empty line has no text", "Content-Type: text/plain\r\nTo: x@y\r\n", false,
         ""},
        {"LF-only text/plain has no CRLF empty line", "Content-Type: text/plain\nTo: x@y\n\nHello\n", false,
         ""},
        {"five dashes cut the text", TextMail("", "Hi\r\n-----Original Message-----\r\nold"), true, "Hi\r\n"},
        {"underline cuts the text", TextMail("", "Hi\r\n____\r\nold"), true, "Hi\r\n"},
        {"signature separator is not a cut marker", TextMail("", "Hi\r\n-- \r\nBob\r\n"), true,
         "Hi\r\n-- \r\nBob\r\n"},
        {"quoted line cuts at the line break before it", TextMail("", "Hi\r\n> old\r\n"), true, "Hi\r"},
        {"dashes are looked for before a quoted line", TextMail("", "Hi\r\n> q\r\n-----x"), true,
         "Hi\r\n> q\r\n"},
        {"quoted-printable escapes", TextMail(kQp, "=41=42"), true, "AB"},
        {"quoted-printable lone escape at the end is dropped", TextMail(kQp, "AB=4"), true, "AB"},
        {"quoted-printable soft line break", TextMail(kQp, "long=\r\nline\r\n"), true, "longline\r\n"},
        {"quoted-printable equals sign", TextMail(kQp, "a =3D b"), true, "a = b"},
        {"8bit is written as it is", TextMail("Content-Transfer-Encoding: 8bit\r\n", "\xe4=41"), true,
         "\xe4=41"},
        {"7BIT in capitals is known", TextMail("Content-Transfer-Encoding: 7BIT\r\n", "Hi"), true, "Hi"},
        {"base64 gives the notice", TextMail(kBase64, "SGVsbG8=\r\n"), true, kNotice},
        {"unknown encoding gives the notice", TextMail("Content-Transfer-Encoding: x-uuencode\r\n", "b"),
         true, kNotice},
        {"alternative gives only the text/plain part",
         Multipart("alternative", Part(kPlain, "Plain") + Part(kHtml, "<p>Html</p>") + End()), true, "Plain"},
        {"html first, plain second",
         Multipart("alternative", Part(kHtml, "<p>H</p>") + Part(kPlain, "P") + End()), true, "P"},
        {"inline text part is skipped",
         Multipart("mixed",
                   Part(kPlain, "A") + Part(kPlain + "Content-Disposition: inline\r\n", "B") + End()),
         true, "A"},
        {"attachment text part is skipped",
         Multipart("mixed",
                   Part(kPlain, "A") +
                       Part(kPlain + "Content-Disposition: attachment; filename=\"a.txt\"\r\n", "B") + End()),
         true, "A"},
        {"named text part is skipped",
         Multipart("mixed",
                   Part("Content-Type: text/plain; name=\"a.txt\"\r\n", "B") + Part(kPlain, "A") + End()),
         true, "A"},
        {"part without Content-Type is not taken", Multipart("mixed", Part("X-A: 1\r\n", "B") + End()), true,
         ""},
        {"text parts of a mixed mail follow each other",
         Multipart("mixed", Part(kPlain, "One ") + Part(kPlain, "Two") + End()), true, "One Two"},
        {"empty text part before another part",
         Multipart("mixed", Part(kPlain, "") + Part(kPlain, "B") + End()), true, "B"},
        {"quoted-printable part", Multipart("mixed", Part(kPlain + kQp, "=41=\r\nB") + End()), true, "AB"},
        {"cut ends only its own part",
         Multipart("mixed", Part(kPlain, "A\r\n-----\r\nold") + Part(kPlain, "B") + End()), true, "A\r\nB"},
        {"base64 notice once for all parts",
         Multipart("mixed", Part(kPlain + kBase64, "QQ==") + Part(kPlain + kBase64, "Qg==") + End()), true,
         kNotice},
        {"nested mixed and alternative",
         Multipart("mixed",
                   Part("Content-Type: multipart/alternative; boundary=\"in\"\r\n",
                        Part(kPlain, "Inner", "in") + Part(kHtml, "<p>x</p>", "in") + End("in")) +
                       Part("Content-Type: application/pdf\r\nContent-Disposition: attachment\r\n", "PDF") +
                       End()),
         true, "Inner"},
        {"text after a nested multipart",
         Multipart("mixed", Part("Content-Type: multipart/alternative; boundary=\"in\"\r\n",
                                 Part(kPlain, "Inner", "in") + End("in") + "\r\nepilogue\r\n") +
                                Part(kPlain, " Outer") + End()),
         true, "Inner Outer"},
        {"closing delimiter ends the mail",
         Multipart("mixed", Part(kPlain, "A") + End() + "\r\nepilogue text"), true, "A"},
        {"unquoted boundary cut at a semicolon",
         "Content-Type: multipart/mixed; BOUNDARY=b1;charset=x\r\n\r\n" + Part(kPlain, "A") + End(), true,
         "A"},
        {"multipart without a boundary parameter has no text",
         "Content-Type: multipart/mixed\r\n\r\n" + Part(kPlain, "A") + End(), false, ""},
        {"multipart whose delimiter never comes has no text",
         Multipart("mixed", "\r\nno parts here\r\n", "b1"), false, ""},
        {"mail ending inside a part keeps what was read", Multipart("mixed", Part(kPlain, "Cut short")), true,
         "Cut short"},
    };
    for (const auto& c : cases) {
        // Each mail is converted with ConvertTestMail's default read size; the chunk edges are
        // tested separately below.
        const MailTestResult result = ConvertTestMail(c.mail);
        EXPECT_TRUE(result.headerRead) << c.name;
        EXPECT_EQ(result.found, c.found) << c.name;
        EXPECT_EQ(result.text, c.text) << c.name;
    }
}

TEST(MailParserTest, RecipientsComeFromToThenCc) {
    const struct {
        const char* name;
        std::string header;
        // Pieces are only lower-cased and never trimmed, so " c@x" keeps the space after the
        // comma. In the display-name case, "\"Doe, John\" <j@x>" splits at the comma into "\"Doe"
        // (no '<', kept as "\"doe") and " John\" <j@x>" (cut to "j@x"). A trailing ';' yields a
        // final empty piece.
        std::vector<std::string> recipients;
    } cases[] = {
        {"To alone", "To: 123@Sms.Example\r\n", {"123@sms.example"}},
        {"To then Cc", "To: a@x\r\nCc: b@x, c@x\r\n", {"a@x", "b@x", " c@x"}},
        {"Cc without To gives none", "Cc: b@x\r\n", {}},
        {"angle brackets", "To: \"Name\" <A@X>; Other <b@x>\r\n", {"a@x", "b@x"}},
        {"no closing bracket", "To: Name <a@x\r\n", {"a@x"}},
        {"empty pieces are kept", "To: a@x,,b@x;\r\n", {"a@x", "", "b@x", ""}},
        {"comma in a display name splits it", "To: \"Doe, John\" <j@x>\r\n", {"\"doe", "j@x"}},
        {"folded list", "To: a@x,\r\n b@x\r\n", {"a@x", "b@x"}},
    };
    for (const auto& c : cases) {
        // The header lines end in CRLF, so the added "\r\n" makes the blank line before the body.
        EXPECT_EQ(ConvertTestMail(c.header + "\r\nbody").recipients, c.recipients) << c.name;
    }
}

// A delimiter line may begin in one chunk and end in the next; it must be found wherever it falls,
// and none of its bytes may reach the text.
TEST(MailParserTest, DelimiterStraddlingTheChunkEdgeIsFound) {
    // `head` ends right after the first part's blank line, so the body begins at head.size().
    const std::string head = Multipart("mixed", "\r\n--b1\r\n" + kPlain + "\r\n");
    const std::string line = "\r\n--b1";
    for (std::size_t step : {std::size_t{4096}, std::size_t{1000}, std::size_t{1}}) {
        // Shifts 0 to 9 put the chunk edge before the six-byte "\r\n--b1", inside each of its
        // bytes, and up to three bytes after its start.
        for (std::size_t shift = 0; shift <= line.size() + 3; ++shift) {
            // The first part's closing line starts `shift` bytes before the 4096-byte edge.
            const std::size_t bodySize = 4096 - shift - head.size();
            const std::string body(bodySize, 'x');
            const std::string mail = head + body + Part(kPlain, "SECOND") + End();
            // Guards the arithmetic: the body of 'x' holds no delimiter, so the first match after
            // the head lies at the intended position.
            ASSERT_EQ(mail.find(line, head.size()), 4096 - shift);
            const MailTestResult result = ConvertTestMail(mail, step);
            EXPECT_TRUE(result.found) << "shift " << shift << " step " << step;
            // The bytes held back by PartialLineAtEnd must be neither lost nor written, so the
            // text is exactly the body and the second part.
            EXPECT_EQ(result.text, body + "SECOND") << "shift " << shift << " step " << step;
        }
    }
}

TEST(MailParserTest, FirstDelimiterAfterALongPreambleIsFound) {
    // 9000 bytes span more than two 4096-byte chunks, so SkipToFirstBoundary has to drop the
    // preamble and read on several times.
    const std::string preamble(9000, 'p');
    const std::string mail = Multipart("mixed", preamble + Part(kPlain, "Text") + End());
    EXPECT_EQ(ConvertTestMail(mail).text, "Text");
}

TEST(MailParserTest, QuotedPrintableEscapeSplitAtTheChunkEdgeIsJoined) {
    const std::string head = TextMail(kQp, "");
    // With reads of 4096 bytes, shift 1 leaves "=" before the edge and shift 2 leaves "=4"; both
    // are carried in m_QpCarry. Shift 3 leaves all of "=41", which decodes at once because in + 2
    // is still below the size.
    for (std::size_t shift = 1; shift <= 3; ++shift) {
        // "=41" begins `shift` bytes before the edge, so the edge falls inside or right after it.
        const std::string before(4096 - shift - head.size(), 'a');
        const MailTestResult result = ConvertTestMail(head + before + "=41=\r\nZ");
        EXPECT_EQ(result.text, before + "AZ") << "shift " << shift;
    }
    // "=" and "\r" are the last two bytes of the first chunk: DecodeQuotedPrintable carries "=\r",
    // joins it to "\nZ", and skips the three bytes as a soft line break.
    const std::string softBreak = head + std::string(4096 - 2 - head.size(), 'a') + "=\r\nZ";
    EXPECT_EQ(ConvertTestMail(softBreak).text, std::string(4096 - 2 - head.size(), 'a') + "Z");
}

TEST(MailParserTest, HeaderIsReadUpToItsEmptyLine) {
    std::string trace;
    // More than 9000 bytes of trace fields put To and Content-Type past the first two chunks, so
    // only reading on to the blank line finds them.
    while (trace.size() < 9000) {
        trace += "Received: from relay.example.net by mx.example.org with ESMTPS; Mon, 14 Dec 2026\r\n";
        // The folded "\tb=..." line has no colon and would end the header if HeaderEnded did not
        // accept leading whitespace as a continuation.
        trace += "DKIM-Signature: v=1; a=rsa-sha256; d=example.org;\r\n\tb=" + std::string(200, 'Q') + "\r\n";
    }
    const std::string mail =
        trace +
        "To: 4915111111111@sms.example\r\nContent-Type: text/plain\r\n\r\nBody after a long header\r\n";
    // Reads of one byte make HeaderEnded resume from `scanned` once per byte, with no line read
    // twice.
    for (std::size_t step : {std::size_t{4096}, std::size_t{1}}) {
        const MailTestResult result = ConvertTestMail(mail, step);
        EXPECT_EQ(result.recipients, std::vector<std::string>{"4915111111111@sms.example"}) << step;
        EXPECT_EQ(result.text, "Body after a long header\r\n") << step;
    }
}

TEST(MailParserTest, HeaderBeyondTheBoundIsNotRead) {
    std::string trace = "Subject: first\r\n";
    // The trace overruns kMaxHeaderSize by at least 100 bytes, so the To line lies entirely beyond
    // the bound.
    while (trace.size() < CMailParser::kMaxHeaderSize + 100) {
        trace += "Received: from relay.example.net by mx.example.org; Mon, 14 Dec 2026 10:00:00 +0000\r\n";
    }
    const std::string mail = trace + "To: 1@sms.example\r\n\r\nBody\r\n";
    MailTestSource source(mail);
    CMailParser parser;
    ASSERT_TRUE(parser.ReadHeader(source.Reader()));
    EXPECT_EQ(parser.GetHeader("Subject"), "first");
    EXPECT_EQ(parser.GetHeader("To"), "");
    EXPECT_TRUE(parser.GetRecipients().empty());
    // The last header read asks for only kMaxHeaderSize minus the bytes held, so the reader stops
    // exactly at the bound.
    EXPECT_EQ(source.Offset(), CMailParser::kMaxHeaderSize);
    EXPECT_LE(parser.GetPeakBufferSize(), CMailParser::kMaxHeaderSize);
}

TEST(MailParserTest, ReadFailuresAndWriteFailuresAreReported) {
    {
        MailTestSource source("To: a@x\r\n\r\nBody");
        // A failing first read sets m_bReadFailed, which is the one case where ReadHeader returns
        // false.
        source.FailFrom(0);
        CMailParser parser;
        EXPECT_FALSE(parser.ReadHeader(source.Reader())) << "first read fails";
    }
    {
        // A first read of 0 bytes is the end of the mail, not a failure: the header map is built,
        // and it is empty.
        MailTestSource source("");
        CMailParser parser;
        EXPECT_TRUE(parser.ReadHeader(source.Reader())) << "empty mail";
        EXPECT_EQ(parser.GetMailHeader()->GetHeaderCount(), 0u);
    }
    {
        const std::string mail = TextMail("", "Hello") + std::string(10000, 'x');
        MailTestSource source(mail, 4096);
        // ReadChunk treats the failed read as the end of the mail, and ExtractText still reports
        // success with the text read so far.
        source.FailFrom(4096);  // the body's second chunk cannot be read
        CMailParser parser;
        ASSERT_TRUE(parser.ReadHeader(source.Reader()));
        std::string text;
        EXPECT_TRUE(parser.ExtractText(source.Reader(), [&text](const char* b, int n) {
            text.append(b, static_cast<std::size_t>(n));
            return true;
        })) << "a read error ends the mail";
        // Only the first chunk reached the parser, so the text runs from "Hello" to byte 4096.
        EXPECT_EQ(text, mail.substr(mail.find("Hello"), 4096 - mail.find("Hello")));
    }
    {
        MailTestSource source(TextMail("", "Hello") + std::string(10000, 'x'));
        CMailParser parser;
        ASSERT_TRUE(parser.ReadHeader(source.Reader()));
        int calls = 0;
        // The first chunk is written; the second write fails, which sets m_bWriteFailed. Write
        // then returns early, and the read loop stops.
        EXPECT_FALSE(parser.ExtractText(source.Reader(), [&calls](const char*, int) { return ++calls < 2; }));
        EXPECT_TRUE(parser.WriteFailed());
        EXPECT_EQ(calls, 2) << "nothing is written after a failed write";
    }
    {
        CMailParser parser;
        // Without ReadHeader there is no header map, so ExtractText returns false before reading
        // or writing.
        EXPECT_FALSE(parser.ExtractText([](char*, int) { return 0; }, [](const char*, int) { return true; }))
            << "no header read";
    }
}

TEST(MailParserTest, DeepNestingIsSkippedWithoutExhaustingTheStack) {
    std::string mail = "Content-Type: multipart/mixed; boundary=\"n0\"\r\n\r\n";
    // 5000 levels are far past kMaxNesting (32): at depth 32 ProcessPart stops recursing and
    // copies the part without writing, so the recursion stays 32 frames deep.
    const int depth = 5000;
    for (int i = 0; i < depth; ++i) {
        mail += "\r\n--n" + std::to_string(i) + "\r\nContent-Type: multipart/mixed; boundary=\"n" +
                std::to_string(i + 1) + "\"\r\n\r\n";
    }
    mail += "\r\n--n" + std::to_string(depth) + "\r\n" + kPlain + "\r\ndeep text";
    const MailTestResult result = ConvertTestMail(mail);
    EXPECT_TRUE(result.found);
    // The deep text lies below the nesting bound and is skipped. found stays true because the
    // first delimiter was found.
    EXPECT_EQ(result.text, "");
}

TEST(MailParserTest, MailObjectsWithTheWorkersCallsAreAccepted) {
    // Local types with only the worker's method names satisfy the requires clauses of the template
    // overloads.
    struct MailFile {
        MailTestSource source;
        int ReadMailContentChunk(char* buffer, int count) { return source.Reader()(buffer, count); }
    } mailFile{MailTestSource(TextMail("", "Hi"))};
    struct Message {
        std::string text;
        bool WriteMessageContentChunk(const char* bytes, int count) {
            text.append(bytes, static_cast<std::size_t>(count));
            return true;
        }
    } message;
    CMailParser parser;
    // The template overload is chosen and wraps ReadMailContentChunk in a MailChunkReader.
    ASSERT_TRUE(parser.ReadHeader(mailFile));
    EXPECT_TRUE(parser.ExtractText(mailFile, message));
    EXPECT_EQ(message.text, "Hi");
}

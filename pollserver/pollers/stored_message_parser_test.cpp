/*
 * Tests the stored-message parser as the receivers use it. PDU entries are built as a "+CMGL:"
 * header, a CR and the hex through ParsePduEntry, then checked for index, status, sender and text
 * against known cases. Truncated or garbled input must give no record. Text-mode entries are
 * checked for the quoted status and for text that holds its own line ends. "+CPMS:" answers are
 * checked for how their storage names are capped. A Decoder supplies the GSM 7-bit table that the
 * parser borrows from the poller base.
 */
#include "pollserver/pollers/stored_message_parser.h"

#include <gtest/gtest.h>

#include "pollserver/pollers/message_poller.h"

namespace {

// Only the GSM 7-bit decoding of the base is used.
class Decoder final : public CMessagePoller {
public:
    // The connection methods are overridden with fixed results so that a Decoder can be made
    // without any connection; the parser calls only the base's decoding.
    bool Connect() override { return true; }
    void Disconnect() override {}
    bool Login() override { return true; }
    bool FetchMessage(std::string&, std::string&, std::string&, int) override { return false; }
    bool Logout() override { return true; }
    bool FetchDeliveryStatus(PollerDeliveryStatus&) override { return false; }
};

// Joins header and hex with the CR that ParseResponce needs between them. The log is null, so a
// refused entry writes nothing. Each call uses a fresh decoder.
std::unique_ptr<CReceivedSMS> ParsePduEntry(const std::string& header, const std::string& pdu,
                                            std::string& status) {
    Decoder decoder;
    return ParseResponce(header + "\r" + pdu, true, status, decoder, nullptr);
}

// Stored messages as an independent encoder (node-pdu 2.1.1, Deliver) writes them; the 8-bit case
// is built by hand because that encoder does not write 8-bit user data. The UCS-2 messages and the
// parts of concatenated messages are python3-gammu's (EncodeSMS, then EncodePDU with the Deliver
// layout).
struct PduCase {
    // Shown by SCOPED_TRACE, so that a failure names its case.
    const char* name;
    const char* pdu;
    const char* number;
    // A std::string rather than a C string, so that a case's text may hold a zero byte; the first
    // case builds its text with the (pointer, 16) constructor for this reason.
    std::string text;
};

// The expected texts show two things. UCS-2 characters outside the single-byte set come out as
// "?". Each part of a concatenated message gives only its own slice of the text, with no user-data
// header bytes.
const PduCase kPduCases[] = {
    {"default_alphabet_international",
     "07911326040000F0000D91945111325476F800006221422212040010E8329BFD06DDDF7236190400BDD7", "+4915112345678",
     std::string("hello world \x00 ok", 16)},
    {"default_alphabet_national", "07911326040000F0000A81103254769800006221422212040008D4F29C0E8AC966",
     "0123456789", "Test 123"},
    {"ucs2_low_octets", "07911326040000F0000C91447700091032000862214222120400080041004204160043",
     "+447700900123", "AB?C"},
    {"ucs2_cyrillic",
     "0181000C9144770009103200086221413205000016041F04400438043204350442002C0020043C04380440",
     "+447700900123", "??????, ???"},
    {"ucs2_windows_1252",
     "0181000C914477000910320008622141320500001800430061006600E9002020AC002000A30035002000C400D6",
     "+447700900123",
     "Caf\xE9 \x80 \xA3"
     "5 \xC4\xD6"},
    {"seven_bit_first_part",
     "0181400C91447700091032000062214132050000A006080407CE0201D0B09C0E7ABBCBA0B7191406B1DFEE33A85D9ECFC3E7B20"
     "B"
     "040DCBE9A0B7BB0C7A9B416110FBED3E83DAE5F93C7C2EBB40D0B09C0E7ABBCBA0B7191406B1DFEE33A85D9ECFC3E7B20B040DC"
     "B"
     "E9A0B7BB0C7A9B416110FBED3E83DAE5F93C7C2EBB40D0B09C0E7ABBCBA0B7191406B1DFEE33A85D9ECFC3E7B20B040DCBE9A0B"
     "7"
     "BB0C7A9B41",
     "+447700900123",
     "Part one of a long message. Part one of a long message. Part one of a long message. Part one of a long "
     "message. Part one of a long message. Part one of "},
    {"seven_bit_second_part",
     "0181400C914477000910320000622141320500003406080407CE02026110FBED3E83DAE5F93C7C2EBB40D0B09C0E7ABBCBA0B71"
     "91"
     "406B1DFEE33A85D9ECFC3E7B20B04",
     "+447700900123", "a long message. Part one of a long message. "},
    {"ucs2_first_part",
     "0181400C914477000910320008622141320500008C050003CE020100430061006600E90020006400E9006A00E00020007600750"
     "02C"
     "0020006C006F006E00670020006D006500730073006100670065002E002000430061006600E90020006400E9006A00E00020007"
     "600"
     "75002C0020006C006F006E00670020006D006500730073006100670065002E002000430061006600E90020006400E9006A00E00"
     "020"
     "0076",
     "+447700900123",
     "Caf\xE9 d\xE9j\xE0 vu, long message. Caf\xE9 d\xE9j\xE0 vu, long message. Caf\xE9 d\xE9j\xE0 v"},
    {"ucs2_second_part",
     "0181400C9144770009103200086221413205000028050003CE02020075002C0020006C006F006E00670020006D0065007300730"
     "0610067"
     "0065002E0020",
     "+447700900123", "u, long message. "},
    {"alphanumeric_sender", "07911326040000F0000ED1D6B09B2E2FB3D90000622142221204000C41361C1D06CDCB6E72590E",
     "Vantrell", "Alpha sender"},
    {"eight_bit", "07911326040000F000089151552143000462214222120400037261FF", "+15551234", "ra\xFF"},
    {"hello_without_centre",
     "00000B911234567890F1000062214222120400"
     "05E8329BFD06",
     "+21436587091", "hello"},
};

TEST(StoredMessageParser, DecodesStoredDeliverPdus) {
    for (const PduCase& c : kPduCases) {
        SCOPED_TRACE(c.name);
        std::string status;
        // The same header serves every case, so each record must carry index 7 and status "1",
        // whatever its PDU holds.
        auto record = ParsePduEntry("+CMGL: 7,1,,40", c.pdu, status);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Index, 7);
        EXPECT_EQ(status, "1");
        EXPECT_TRUE(record->Received);
        EXPECT_EQ(record->Number, c.number);
        std::string expected;
        Decoder decoder;
        // The rfind(..., 0) == 0 test is a prefix test. Only the first case holds GSM code 0,
        // whose single-byte form depends on the decoder's table. Its expectation is therefore
        // built by DecodeGSM7 rather than taken from c.text.
        if (std::string(c.name).rfind("default_alphabet_international", 0) == 0) {
            // "@" is GSM code 0: compare through the same table the receivers use.
            decoder.DecodeGSM7(std::string("hello world \x00 ok", 16), expected);
            EXPECT_EQ(record->Text, expected);
        } else {
            EXPECT_EQ(record->Text, c.text);
        }
    }
}

TEST(StoredMessageParser, StoredOutgoingMessageIsOnlyDeleted) {
    std::string status;
    // Status 3 with this PDU must still yield a record, but with Received false, so that the
    // caller deletes the entry instead of delivering it.
    auto record = ParsePduEntry("+CMGL: 2,3,,20", "0001000B911234567890F1000005E8329BFD06", status);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->Received);
    EXPECT_EQ(record->Index, 2);
    EXPECT_EQ(status, "3");
}

TEST(StoredMessageParser, TruncatedOrGarbledEntriesGiveNoRecord) {
    const std::string good = kPduCases[0].pdu;
    // The list holds empty input, a lone hex digit, non-hex digits, and hex cut off at several
    // points inside the header fields.
    const char* const kBad[] = {"",
                                "0",
                                "ZZ",
                                "07911326",
                                "07911326040000F000",
                                "07911326040000F0000D91945111",
                                "07911326040000F00000",
                                "GG911326040000F0000D91"};
    for (const char* bad : kBad) {
        SCOPED_TRACE(bad);
        std::string status;
        EXPECT_EQ(ParsePduEntry("+CMGL: 1,0,,40", bad, status), nullptr);
    }
    // Every cut of a good PDU short of its text's end gives nothing, never a read past the end.
    for (std::size_t cut = 0; cut + 2 < good.size(); ++cut) {
        std::string status;
        // The loop stops while cut + 2 < size, so every prefix lacks at least the final octet. For
        // a PDU of 84 characters, the longest prefix tried is 81. The "<< cut" prints the failing
        // length.
        EXPECT_EQ(ParsePduEntry("+CMGL: 1,0,,40", good.substr(0, cut), status), nullptr) << cut;
    }
    std::string status;
    Decoder decoder;
    EXPECT_EQ(ParseResponce("+CMGL: 1,0,,40", true, status, decoder, nullptr), nullptr);  // no CR
    // The first line is not a "+CMGL:" header, so a good PDU after it is still refused.
    EXPECT_EQ(ParseResponce("garbage\r" + good, true, status, decoder, nullptr), nullptr);
    // A non-numeric index refuses the whole entry.
    EXPECT_EQ(ParseResponce("+CMGL: x,0,,40\r" + good, true, status, decoder, nullptr), nullptr);
}

TEST(StoredMessageParser, LongSenderIsKeptWholeUpToTheField) {
    // 22 digits: longer than the poll thread keeps, handed on whole so that it is refused there and
    // said so, not cut to a different number.
    std::string status;
    auto record = ParsePduEntry("+CMGL: 1,0,,40",
                                "000016911234567890123456789012000062214222120400"
                                "05E8329BFD06",
                                status);
    ASSERT_NE(record, nullptr);
    // A "+" and 22 digits make 23 characters, within CReceivedSMS::kMaxNumber (29). The parser
    // keeps the number whole.
    EXPECT_EQ(record->Number, "+2143658709214365870921");
}

TEST(StoredMessageParser, TextModeEntry) {
    Decoder decoder;
    std::string status;
    // In text mode the status is the quoted field with its quotes kept. The text runs from after
    // the header's CR to the CR that ends the entry.
    auto record = ParseResponce("+CMGL: 3,\"REC READ\",\"+12345\",,\"26/12/14,10:00:00+00\"\rHi\r", false,
                                status, decoder, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Index, 3);
    EXPECT_EQ(status, "\"REC READ\"");
    EXPECT_EQ(record->Number, "+12345");
    EXPECT_EQ(record->Text, "Hi");
    // A header with no CR and no text after it gives no record.
    EXPECT_EQ(ParseResponce("+CMGL: 3,\"REC READ\",\"+12345\"", false, status, decoder, nullptr), nullptr);
}

// A text may hold line ends of its own, a CR among them: the text runs to the CR that ends the entry.
TEST(StoredMessageParser, TextModeEntryKeepsTheLineEndsOfItsText) {
    Decoder decoder;
    std::string status;
    // Only the last CR ends the text. The CR LF pairs and the lone CR before it stay in the text,
    // even where a line reads "OK".
    auto record = ParseResponce("+CMGL: 4,\"REC UNREAD\",\"4711\",,\rMeet at\r\nOK\rCorral\r\n\r", false,
                                status, decoder, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Text, "Meet at\r\nOK\rCorral\r\n");
}

TEST(StoredMessageParser, StoragesFromCpmsAnswer) {
    std::vector<std::string> storages;
    // Only the first parenthesised list counts, so the later lists add nothing.
    EXPECT_TRUE(ParseCPMSResponse("+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\")", storages));
    EXPECT_EQ(storages, (std::vector<std::string>{"SM", "ME"}));
    EXPECT_TRUE(ParseCPMSResponse("+CPMS: (\"SM\")", storages));
    EXPECT_EQ(storages, (std::vector<std::string>{"SM"}));
    EXPECT_FALSE(ParseCPMSResponse("+CPMS: SM", storages));
    // A failed parse still leaves the vector cleared, not holding the previous answer.
    EXPECT_TRUE(storages.empty());
    // Twelve names are offered and only kMaxStorages (10) are kept. "K" and "LONGNAME" are dropped
    // before any length cap applies.
    EXPECT_TRUE(ParseCPMSResponse(
        "+CPMS: (\"A\",\"B\",\"C\",\"D\",\"E\",\"F\",\"G\",\"H\",\"I\",\"J\",\"K\",\"LONGNAME\")", storages));
    EXPECT_EQ(storages.size(), kMaxStorages);
    // An opening quote with no closing one fails.
    EXPECT_FALSE(ParseCPMSResponse("+CPMS: (\"", storages));
}

}  // namespace

/*
 * Tests the PDU helpers against hand-built bytes. It covers framing at and past each length bound,
 * the exact byte layout of a header, refusal of zero bytes in C-octet strings, bounded reading of
 * deliver_sm, and the wording of log texts. DeliverBody writes a whole deliver_sm so each broken
 * case can cut or stretch one field.
 */
#include "common/smpp_pdu.h"

#include <gtest/gtest.h>

namespace {

using namespace smpp;

std::string Be32(std::uint32_t value) {
    std::string out;
    AppendUint32(out, value);
    return out;
}

// Writes every mandatory deliver_sm field in protocol order, with an empty service_type and empty
// times. Only source_addr, esm_class and the message vary.
std::string DeliverBody(const std::string& source, std::uint8_t esm_class, const std::string& text) {
    PduWriter writer(kDeliverSm, 0, 7);
    writer.CString("");
    writer.Byte(1);
    writer.Byte(1);
    writer.CString(source);
    writer.Byte(0);
    writer.Byte(0);
    writer.CString("1234");
    writer.Byte(esm_class);
    writer.Byte(0);
    writer.Byte(0);
    writer.CString("");
    writer.CString("");
    writer.Byte(0);
    writer.Byte(0);
    writer.Byte(0);
    writer.Byte(0);
    writer.Byte(static_cast<std::uint8_t>(text.size()));
    writer.Bytes(text);
    return writer.Finish();
}

// Lengths 15 and 1025 sit just outside the 16-byte header and the 1024-byte limit, so both must be
// malformed. Two joined PDUs must frame only the first.
TEST(SmppPduTest, FramingTakesOnlyLengthsWithinTheHeaderAndTheLimit) {
    const struct {
        const char* name;
        std::string bytes;
        Framing framing;
        std::size_t length;
    } cases[] = {
        {"three bytes", std::string(3, '\0'), Framing::kIncomplete, 0},
        {"zero length", Be32(0) + std::string(12, '\0'), Framing::kMalformed, 0},
        {"below the header", Be32(15) + std::string(12, '\0'), Framing::kMalformed, 0},
        {"above the limit", Be32(1025) + std::string(12, '\0'), Framing::kMalformed, 0},
        {"huge", Be32(0xFFFFFFFF), Framing::kMalformed, 0},
        {"header only, whole", HeaderOnly(kEnquireLink, 0, 1), Framing::kComplete, 16},
        {"cut short", HeaderOnly(kEnquireLink, 0, 1).substr(0, 10), Framing::kIncomplete, 0},
        {"two joined: the first", HeaderOnly(kEnquireLink, 0, 1) + HeaderOnly(kUnbind, 0, 2),
         Framing::kComplete, 16},
    };
    for (const auto& c : cases) {
        // Seeded with 99 to show that FramePdu clears `length` whenever it does not return
        // kComplete.
        std::size_t length = 99;
        EXPECT_EQ(FramePdu(c.bytes, kMaxPduSize, length), c.framing) << c.name;
        EXPECT_EQ(length, c.length) << c.name;
    }
}

TEST(SmppPduTest, HeaderIsBigEndianAndDeliverSmRespCarriesTheEmptyMessageId) {
    const std::string pdu = HeaderOnly(kGenericNack, kStatusInvalidCommand, 0x01020304);
    // The first word 0x00000010 is Finish's size of 16, followed by the id, status 3 and sequence,
    // each most significant byte first.
    EXPECT_EQ(pdu, std::string("\x00\x00\x00\x10\x80\x00\x00\x00\x00\x00\x00\x03\x01\x02\x03\x04", 16));
    const std::string resp = DeliverSmResp(0, 9);
    ASSERT_EQ(resp.size(), 17u);
    const Header header = ReadHeader(resp);
    EXPECT_EQ(header.length, 17u);
    EXPECT_EQ(header.id, kDeliverSmResp);
    EXPECT_EQ(header.sequence, 9u);
    EXPECT_EQ(resp[16], '\0');
}

TEST(SmppPduTest, CStringRefusesAZeroByte) {
    PduWriter writer(kSubmitSm, 0, 1);
    EXPECT_FALSE(writer.CString(std::string("a\0b", 3)));
    EXPECT_TRUE(writer.CString("ab"));
    // 16 + "ab" + zero = 19; the refused "a\0b" appended nothing.
    EXPECT_EQ(writer.Finish().size(), 19u);
    EXPECT_FALSE(FitsCString(std::string("a\0", 2), 5));
    EXPECT_FALSE(FitsCString("123456", 5));
    EXPECT_TRUE(FitsCString("12345", 5));
}

TEST(SmppPduTest, DeliverSmIsReadWithinItsBounds) {
    DeliverSm deliver;
    std::string why;
    // 160 characters fit the one-byte sm_length.
    ASSERT_TRUE(ParseDeliverSm(DeliverBody("4915112345", 0x04, std::string(160, 'x')), deliver, why)) << why;
    EXPECT_EQ(deliver.source_addr, "4915112345");
    EXPECT_EQ(deliver.esm_class, 0x04);
    EXPECT_EQ(deliver.short_message, std::string(160, 'x'));

    // The broken cases below are built from this valid PDU.
    const std::string whole = DeliverBody("4915112345", 0, "hello");
    const struct {
        const char* name;
        std::string pdu;
    } broken[] = {
        {"sm_length beyond the PDU", whole.substr(0, whole.size() - 2)},
        {"source_addr without its zero", DeliverBody(std::string(40, '1'), 0, "x").substr(0, 30)},
        {"source_addr longer than its field", DeliverBody(std::string(21, '1'), 0, "x")},
        {"body missing", HeaderOnly(kDeliverSm, 0, 1)},
        {"ends after esm_class", whole.substr(0, 16 + 1 + 2 + 11 + 2 + 5 + 1)},
    };
    for (const auto& c : broken) {
        DeliverSm ignored;
        EXPECT_FALSE(ParseDeliverSm(c.pdu, ignored, why)) << c.name;
    }
}

// What an operator reads about an answer that is no PDU, or a bind the centre did not take.
TEST(SmppPduTest, UnframableBytesAndRefusedBindsAreToldInWords) {
    // The expected texts show that the byte count covers everything received, while only the first
    // 40 bytes are quoted.
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"an HTTP answer, its line ends written out and cut after 40 bytes",
         DescribeUnframable("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"),
         R"(47 bytes that are no SMPP PDU, beginning "HTTP/1.1 400 Bad Request\x0D\x0AContent-Length")"},
        {"binary bytes", DescribeUnframable(std::string("\x7f\x90\x00\x01", 4)),
         R"(4 bytes that are no SMPP PDU, beginning "\x7F\x90\x00\x01")"},
        {"a refused bind", BindRefusal(Header{16, kBindTransmitterResp, 0x0E, 1}),
         "the centre refused the bind with status 0x0000000E, invalid password"},
        {"a generic_nack", BindRefusal(Header{16, kGenericNack, kStatusInvalidCommand, 1}),
         "the centre answered the bind with generic_nack, status 0x00000003, invalid command ID"},
        {"a status the table does not name", BindRefusal(Header{16, kBindTransmitterResp, 0x0400, 1}),
         "the centre refused the bind with status 0x00000400"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, c.expected) << c.name;
    }
    // Leading zeros are kept to eight digits, and hex letters are uppercase.
    EXPECT_EQ(HexWord(0x80000002), "0x80000002");
}

}  // namespace

/*
 * Encodes and decodes SMPP PDUs. FramePdu finds the first whole PDU in the received bytes by its
 * big-endian command_length, and ReadHeader reads its four header words. PduReader then walks the
 * body from byte 16, checking every read against the PDU's end; ParseDeliverSm is that walk for
 * deliver_sm. PduWriter builds a PDU the other way, writing a zero length first and filling it in
 * at Finish.
 */
#include "common/smpp_pdu.h"

#include <cstdio>

#include "common/channel/smpp_status.h"
#include "common/peer_text_quote.h"

namespace smpp {

namespace {

// Bytes of something that is no PDU shown in a reason: enough to tell what answered.
constexpr std::size_t kUnframableQuoteBytes = 40;

}  // namespace

// Most significant byte first, so bytes 00 00 00 10 give 16. Nothing is checked here, and the
// caller must supply four bytes from `at`.
std::uint32_t ReadUint32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// Writes the reverse of ReadUint32, so reading back the four bytes appended returns `value`.
void AppendUint32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFFu));
    }
}

// Only the first PDU is framed; any bytes after `length` begin the next one. `length` stays 0
// unless the result is kComplete.
Framing FramePdu(std::string_view received, std::size_t limit, std::size_t& length) {
    length = 0;
    if (received.size() < 4) {
        return Framing::kIncomplete;
    }
    const std::uint32_t announced = ReadUint32(received, 0);
    // The range is checked before waiting for the rest. An absurd length such as 0xFFFFFFFF is
    // refused from its first four bytes instead of being waited for.
    if (announced < kHeaderSize || announced > limit) {
        return Framing::kMalformed;
    }
    if (received.size() < announced) {
        return Framing::kIncomplete;
    }
    length = announced;
    return Framing::kComplete;
}

// There are no bounds checks. A kComplete frame always has at least kHeaderSize bytes, because
// FramePdu refuses smaller lengths.
Header ReadHeader(std::string_view pdu) {
    Header header;
    header.length = ReadUint32(pdu, 0);
    header.id = ReadUint32(pdu, 4);
    header.status = ReadUint32(pdu, 8);
    header.sequence = ReadUint32(pdu, 12);
    return header;
}

bool FitsCString(std::string_view value, std::size_t max_chars) {
    return value.size() <= max_chars && value.find('\0') == std::string_view::npos;
}

// The header fields must go first and in this order, because Finish overwrites the first four
// bytes with the size.
PduWriter::PduWriter(std::uint32_t id, std::uint32_t status, std::uint32_t sequence) {
    AppendUint32(m_strPdu, 0);  // command_length, written by Finish
    AppendUint32(m_strPdu, id);
    AppendUint32(m_strPdu, status);
    AppendUint32(m_strPdu, sequence);
}

// A zero inside the text would end the C-octet string early on the receiving side, so the whole
// value is refused.
bool PduWriter::CString(std::string_view value) {
    if (value.find('\0') != std::string_view::npos) {
        return false;
    }
    m_strPdu.append(value);
    m_strPdu.push_back('\0');
    return true;
}

// The size includes the header. A 16-byte header followed by "ab" and its zero gives 19.
std::string PduWriter::Finish() {
    const auto length = static_cast<std::uint32_t>(m_strPdu.size());
    for (int i = 0; i < 4; ++i) {
        m_strPdu[static_cast<std::size_t>(i)] = static_cast<char>((length >> (24 - 8 * i)) & 0xFFu);
    }
    return m_strPdu;
}

bool PduReader::Byte(std::uint8_t& value) {
    if (m_nAt >= m_Pdu.size()) {
        return false;
    }
    value = static_cast<std::uint8_t>(m_Pdu[m_nAt++]);
    return true;
}

// The length before the zero must not exceed `max_chars`; with 20 allowed, a 21-character address
// fails. On failure the position does not move.
bool PduReader::CString(std::string& value, std::size_t max_chars) {
    const std::size_t end = m_Pdu.find('\0', m_nAt);
    if (end == std::string_view::npos || end - m_nAt > max_chars) {
        return false;
    }
    value.assign(m_Pdu.substr(m_nAt, end - m_nAt));
    m_nAt = end + 1;
    return true;
}

// Comparing against the bytes left, rather than adding `count` to the position, keeps a large
// count from wrapping the sum.
bool PduReader::Bytes(std::size_t count, std::string& bytes) {
    if (count > m_Pdu.size() - m_nAt) {
        return false;
    }
    bytes.assign(m_Pdu.substr(m_nAt, count));
    m_nAt += count;
    return true;
}

std::string HexWord(std::uint32_t value) {
    char text[16];
    // The 16-byte buffer holds "0x", eight hex digits and the terminating zero.
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

// The count is the full size, but at most 40 bytes are quoted. The test shows line ends and binary
// bytes written out as \x escapes.
std::string DescribeUnframable(std::string_view received) {
    return std::to_string(received.size()) + " bytes that are no SMPP PDU, beginning \"" +
           QuotePeerText(received.substr(0, kUnframableQuoteBytes), kUnframableQuoteBytes) + "\"";
}

// The wording depends only on the command id. The test shows a status DescribeStatus does not know
// appears as its hex word alone.
std::string BindRefusal(const Header& answer) {
    if (answer.id == kGenericNack) {
        return "the centre answered the bind with generic_nack, status " + DescribeStatus(answer.status);
    }
    return "the centre refused the bind with status " + DescribeStatus(answer.status);
}

std::string HeaderOnly(std::uint32_t id, std::uint32_t status, std::uint32_t sequence) {
    return PduWriter(id, status, sequence).Finish();
}

// The empty message_id is a single zero byte, which makes 16 + 1 = 17 bytes.
std::string DeliverSmResp(std::uint32_t status, std::uint32_t sequence) {
    PduWriter writer(kDeliverSmResp, status, sequence);
    writer.CString("");
    return writer.Finish();
}

// Reads the mandatory fields in their fixed order and keeps only four of them, reading the rest
// into `skipped` or `byte`. The first field that fails names itself in `why`. `deliver` may
// already hold the earlier fields when false is returned.
bool ParseDeliverSm(std::string_view pdu, DeliverSm& deliver, std::string& why,
                    std::size_t source_addr_chars) {
    PduReader reader(pdu);
    std::string skipped;
    std::uint8_t byte = 0;
    std::uint8_t sm_length = 0;
    const auto fail = [&why](const char* field) {
        why = std::string("deliver_sm field ") + field + " breaks its bounds or the PDU's length";
        return false;
    };
    if (!reader.CString(skipped, kServiceTypeChars)) {
        return fail("service_type");
    }
    if (!reader.Byte(byte) || !reader.Byte(byte)) {
        return fail("source_addr_ton/npi");
    }
    if (!reader.CString(deliver.source_addr, source_addr_chars)) {
        return fail("source_addr");
    }
    if (!reader.Byte(byte) || !reader.Byte(byte)) {
        return fail("dest_addr_ton/npi");
    }
    if (!reader.CString(skipped, kAddressChars)) {
        return fail("destination_addr");
    }
    if (!reader.Byte(deliver.esm_class)) {
        return fail("esm_class");
    }
    if (!reader.Byte(byte) || !reader.Byte(byte)) {
        return fail("protocol_id/priority_flag");
    }
    if (!reader.CString(skipped, kTimeChars) || !reader.CString(skipped, kTimeChars)) {
        return fail("schedule_delivery_time/validity_period");
    }
    // These are registered_delivery, replace_if_present_flag, data_coding and sm_default_msg_id;
    // only the third is kept.
    if (!reader.Byte(byte) || !reader.Byte(byte) || !reader.Byte(deliver.data_coding) || !reader.Byte(byte)) {
        return fail("registered_delivery..sm_default_msg_id");
    }
    // A one-byte length, so short_message is at most 255 bytes.
    if (!reader.Byte(sm_length)) {
        return fail("sm_length");
    }
    // Fails when sm_length announces more bytes than the PDU holds.
    if (!reader.Bytes(sm_length, deliver.short_message)) {
        return fail("short_message");
    }
    // Optional parameters may follow; they are not used.
    return true;
}

}  // namespace smpp

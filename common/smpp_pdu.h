// smpp_pdu.h: the SMPP 3.4 PDUs both SMPP channels exchange (the outbound channel of Kestlebury and the
// receiver of Tolvarn): header, C-octet strings and big-endian integers, built and read within bounds.
//
// Nothing here trusts the peer: a PDU is framed only when its command_length lies between the header
// size and the exchange limit, and every field of a body is read inside that length. A text that
// would break a C-octet string (a NUL, or more characters than the field holds) is refused when a PDU
// is built, never cut silently.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace smpp {

// Command ids.
constexpr std::uint32_t kGenericNack = 0x80000000;
constexpr std::uint32_t kBindReceiver = 0x00000001;
constexpr std::uint32_t kBindReceiverResp = 0x80000001;
constexpr std::uint32_t kBindTransmitter = 0x00000002;
constexpr std::uint32_t kBindTransmitterResp = 0x80000002;
constexpr std::uint32_t kSubmitSm = 0x00000004;
constexpr std::uint32_t kSubmitSmResp = 0x80000004;
constexpr std::uint32_t kDeliverSm = 0x00000005;
constexpr std::uint32_t kDeliverSmResp = 0x80000005;
constexpr std::uint32_t kUnbind = 0x00000006;
constexpr std::uint32_t kUnbindResp = 0x80000006;
constexpr std::uint32_t kEnquireLink = 0x00000015;
constexpr std::uint32_t kEnquireLinkResp = 0x80000015;
constexpr std::uint32_t kResponseBit = 0x80000000;

// Command status values we send.
constexpr std::uint32_t kStatusOk = 0x00000000;
constexpr std::uint32_t kStatusInvalidLength = 0x00000002;     // ESME_RINVCMDLEN
constexpr std::uint32_t kStatusInvalidCommand = 0x00000003;    // ESME_RINVCMDID
constexpr std::uint32_t kStatusTemporaryFailure = 0x00000064;  // ESME_RX_T_APPN: the centre retries

constexpr std::size_t kHeaderSize = 16;
// The largest PDU either channel takes or sends (the channels' exchange size).
constexpr std::size_t kMaxPduSize = 1024;
// The largest short_message the one-byte sm_length can announce that we send.
constexpr std::size_t kMaxShortMessage = 254;

// C-octet string fields: the most characters each holds (its size less the terminating zero).
constexpr std::size_t kSystemIdChars = 15;
constexpr std::size_t kPasswordChars = 8;
constexpr std::size_t kSystemTypeChars = 12;
constexpr std::size_t kServiceTypeChars = 5;
constexpr std::size_t kAddressChars = 20;  // source_addr, destination_addr of submit_sm and deliver_sm
constexpr std::size_t kAddressRangeChars = 40;
constexpr std::size_t kMessageIdChars = 64;
constexpr std::size_t kTimeChars = 16;  // schedule_delivery_time, validity_period

struct Header {
    std::uint32_t length = 0;
    std::uint32_t id = 0;
    std::uint32_t status = 0;
    std::uint32_t sequence = 0;
};

std::uint32_t ReadUint32(std::string_view bytes, std::size_t at);  // big-endian; `at` + 4 <= size
void AppendUint32(std::string& out, std::uint32_t value);

// How the bytes received so far begin.
enum class Framing {
    kIncomplete,  // not a whole PDU yet
    kComplete,    // `length` holds the first PDU's size
    kMalformed,   // command_length below the header size or above `limit`: framing is lost
};
Framing FramePdu(std::string_view received, std::size_t limit, std::size_t& length);

// The header of a framed PDU (at least kHeaderSize bytes).
Header ReadHeader(std::string_view pdu);

// True when `value` can be sent as a C-octet string of at most `max_chars` characters.
bool FitsCString(std::string_view value, std::size_t max_chars);

// Builds one PDU. Fields are appended in order; Finish writes command_length.
class PduWriter {
public:
    PduWriter(std::uint32_t id, std::uint32_t status, std::uint32_t sequence);
    void Byte(std::uint8_t value) { m_strPdu.push_back(static_cast<char>(value)); }
    // The characters and a terminating zero; false (nothing appended) when `value` holds a zero byte.
    bool CString(std::string_view value);
    void Bytes(std::string_view bytes) { m_strPdu.append(bytes); }
    std::string Finish();

private:
    std::string m_strPdu;
};

// Reads the body of one framed PDU; every read fails rather than go past its end.
class PduReader {
public:
    explicit PduReader(std::string_view pdu) : m_Pdu(pdu), m_nAt(kHeaderSize) {}
    bool Byte(std::uint8_t& value);
    // A C-octet string of at most `max_chars` characters; false when no zero ends it in time.
    bool CString(std::string& value, std::size_t max_chars);
    bool Bytes(std::size_t count, std::string& bytes);
    bool AtEnd() const { return m_nAt >= m_Pdu.size(); }

private:
    std::string_view m_Pdu;
    std::size_t m_nAt;
};

// A command id or status as the logs and events show it: "0x0000000E".
std::string HexWord(std::uint32_t value);
// Words for bytes received where a PDU should begin but that cannot be framed as one (a peer of
// another protocol behind the port, say): their count and their first bytes, quoted as a peer's text
// ("25 bytes that are no SMPP PDU, beginning \"HTTP/1.1 400 Bad Request\x0D\x0A\"").
std::string DescribeUnframable(std::string_view received);
// Why a centre did not take a bind, from its answer, the status with its meaning: "the centre refused
// the bind with status 0x0000000E, invalid password", or for a generic_nack "the centre answered the
// bind with generic_nack, status ...".
std::string BindRefusal(const Header& answer);

// A PDU of the header alone (enquire_link, unbind, their answers, generic_nack).
std::string HeaderOnly(std::uint32_t id, std::uint32_t status, std::uint32_t sequence);
// deliver_sm_resp with its (empty) message_id: 17 bytes, as SMPP 3.4 has it.
std::string DeliverSmResp(std::uint32_t status, std::uint32_t sequence);

// The fields of a deliver_sm that the receiver uses.
struct DeliverSm {
    std::string source_addr;
    std::uint8_t esm_class = 0;
    std::uint8_t data_coding = 0;
    std::string short_message;
};
// Reads a framed deliver_sm; false with `why` set when a field breaks its bounds or the PDU's length.
// `source_addr_chars` bounds source_addr (its field's size unless a caller takes longer senders in
// order to refuse them itself).
bool ParseDeliverSm(std::string_view pdu, DeliverSm& deliver, std::string& why,
                    std::size_t source_addr_chars = kAddressChars);

}  // namespace smpp

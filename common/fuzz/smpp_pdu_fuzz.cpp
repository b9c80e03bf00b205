// smpp_pdu_fuzz.cpp: libFuzzer entry for the SMPP PDU decoder: the input is what a centre sent, framed
// PDU by PDU as both SMPP channels frame it; each PDU's header is read, a deliver_sm is decoded as the
// receiver decodes it and a submit_sm_resp's message_id as the sending channel reads it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/smpp_pdu.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void Decode(std::string_view pdu) {
    const smpp::Header header = smpp::ReadHeader(pdu);
    Check(header.length == pdu.size());
    if (header.id == smpp::kDeliverSm) {
        smpp::DeliverSm deliver;
        std::string why;
        if (smpp::ParseDeliverSm(pdu, deliver, why)) {
            Check(deliver.source_addr.size() <= smpp::kAddressChars);
            Check(deliver.source_addr.find('\0') == std::string::npos);
            Check(deliver.short_message.size() <= 255 && deliver.short_message.size() < pdu.size());
        } else {
            Check(!why.empty() && why.size() < 200);
        }
    } else if (header.id == smpp::kSubmitSmResp) {
        smpp::PduReader reader(pdu);
        std::string id;
        if (reader.CString(id, smpp::kMessageIdChars)) {
            Check(id.size() <= smpp::kMessageIdChars && id.find('\0') == std::string::npos);
        }
    }
    // Reads past the end fail, whatever was read before.
    smpp::PduReader reader(pdu);
    std::string bytes;
    Check(!reader.Bytes(pdu.size(), bytes));
    std::uint8_t byte = 0;
    while (reader.Byte(byte)) {
    }
    Check(reader.AtEnd() && !reader.Bytes(1, bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view received(reinterpret_cast<const char*>(data), size);
    for (;;) {
        std::size_t length = 0;
        const smpp::Framing framing = smpp::FramePdu(received, smpp::kMaxPduSize, length);
        if (framing != smpp::Framing::kComplete) {
            Check(length == 0);
            return 0;
        }
        Check(length >= smpp::kHeaderSize && length <= smpp::kMaxPduSize && length <= received.size());
        Decode(received.substr(0, length));
        received.remove_prefix(length);
    }
}

// cimd_answer_fuzz.cpp: libFuzzer entry for what a CIMD message centre sends the receivers: the input
// is the byte stream, cut into answers by the receivers' rule (a line end, ETX or "11EE"); each answer
// is read as the first dialect's fetch answer and as the second dialect's packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/channel/line_exchange.h"
#include "pollserver/pollers/cimd_message_poller.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void Read(std::string_view answer) {
    std::string number;
    std::string text;
    if (CCIMDMessagePoller::ParseFetchAnswer(answer, number, text)) {
        Check(!number.empty() && number.size() <= CCIMDPollerBase::kMaxNumberChars);
        Check(number.size() + text.size() < answer.size());
        Check(text.find('\t') == std::string::npos);
    }
    CCIMD2MessagePoller::Packet packet;
    if (CCIMD2MessagePoller::ParsePacket(answer, packet)) {
        Check(!packet.Number.empty() && packet.Number.size() <= 3);
        Check(packet.Number.find_first_not_of("0123456789") == std::string::npos);
        Check(packet.Sender.size() <= CCIMDPollerBase::kMaxNumberChars + 1);
        Check(packet.Answer == "70" || packet.Answer == "73" || packet.Answer == "90");
        Check(packet.HasText || packet.Text.empty());
        Check(packet.Text.size() < answer.size());
    } else {
        Check(answer.empty() || answer[0] != '\x02' || packet.Answer == "70");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view received(reinterpret_cast<const char*>(data), size);
    while (!received.empty()) {
        const std::size_t length =
            LineExchange::LineLength(received, LineExchange::AnswerEnd::kLineEndEtxOr11EE);
        Check(length <= received.size());
        if (length == 0) {
            Read(received);  // the unfinished last answer, as a closed connection leaves it
            return 0;
        }
        Read(received.substr(0, length));
        received.remove_prefix(length);
    }
    return 0;
}

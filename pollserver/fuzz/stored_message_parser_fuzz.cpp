// stored_message_parser_fuzz.cpp: libFuzzer entry for the stored-message parsers. The first byte
// picks the mode (PDU, text, storage list), the rest is what the modem sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pollserver/pollers/message_poller.h"
#include "pollserver/pollers/stored_message_parser.h"

namespace {

// Aborts on a false condition, so libFuzzer reports a broken expectation as a crash.
void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A message poller whose connection methods do nothing and whose fetches always fail; it exists
// only because ParseResponce takes a CMessagePoller to decode with.
class Decoder final : public CMessagePoller {
public:
    bool Connect() override { return true; }
    void Disconnect() override {}
    bool Login() override { return true; }
    bool FetchMessage(std::string&, std::string&, std::string&, int) override { return false; }
    bool Logout() override { return true; }
    bool FetchDeliveryStatus(PollerDeliveryStatus&) override { return false; }
};

}  // namespace

// Empty input returns at once because the first byte is needed to pick the mode; the remaining
// size - 1 bytes are the modem's answer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    Decoder decoder;
    std::string status;
    // data[0] % 3 picks the mode: 0 and 1 both go to ParseResponce, with its boolean argument true
    // only for 0, and 2 parses a storage list; e.g. a first byte of 7 gives 1, the second
    // ParseResponce mode.
    switch (data[0] % 3) {
        case 0:
        case 1: {
            const auto record = ParseResponce(input, data[0] % 3 == 0, status, decoder, nullptr);
            // The status ParseResponce fills in must stay at most 19 characters, whether or not a
            // record came back.
            Check(status.size() <= 19);
            if (record != nullptr) {
                Check(record->Number.size() <= CReceivedSMS::kMaxNumber);
                Check(record->Text.size() <= CReceivedSMS::kMaxText);
            }
            break;
        }
        default: {
            std::vector<std::string> storages;
            ParseCPMSResponse(input, storages);
            // A storage list may hold at most kMaxStorages names, each non-empty and no longer
            // than kMaxStorage.
            Check(storages.size() <= kMaxStorages);
            for (const std::string& name : storages) {
                Check(!name.empty() && name.size() <= CReceivedSMS::kMaxStorage);
            }
            break;
        }
    }
    return 0;
}

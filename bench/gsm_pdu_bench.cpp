// gsm_pdu_bench.cpp: SMS-SUBMIT PDUs built per second on one core for a 160-character text, beside
// the octet-by-octet formatting the table packer replaced (kept here only as the yardstick).
//   build/bench/gsm_pdu_bench
#include <benchmark/benchmark.h>

#include <string>

#include "platform/format.h"
#include "textsender/feeders/gsm_submit_pdu.h"
#include "textsender/feeders/message_feeder.h"
#include "textsender/test_support/formatted_septets.h"

namespace {

const std::string kText =
    "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. "
    "How vexingly quick daft zebras jump! Sphinx of black quartz, judge my vow.";  // 160

// Turns the number into a destination field: the '+' is dropped, the digit count goes first as two
// hex digits, then "91", then the digits swapped in pairs. E.g. "+49170123456" has 11 digits, so
// the field starts "0B91", is padded to "49170123456F" and comes out "0B919471103254F6".
std::string FormattedDestination(const std::string& number) {
    std::string digits = number.substr(1);
    std::string out = Format("%02X%s", static_cast<unsigned>(digits.size()), "91");
    // An odd count gets an 'F' so that every digit has a partner in the swap below.
    if (digits.size() % 2 != 0) {
        digits += 'F';
    }
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        out += digits[i + 1];
        out += digits[i];
    }
    return out;
}

// The yardstick: the PDU put together with Format and FormattedSeptets, to set beside PlainPdu.
void FormattedPlainPdu(benchmark::State& state) {
    for (auto _ : state) {
        std::string codes;
        int left = 0;
        // The conversion runs inside the timed loop, so the figure covers a whole PDU from the
        // text.
        CMessageFeeder::ConvertToGSM(kText, codes, left, 160);
        const std::string field = FormattedDestination("+49170123456");
        std::string hex = GsmSubmitPdu::Prefix(false, false) + field + "0000AA" +
                          Format("%02X", static_cast<unsigned>(codes.size())) + FormattedSeptets(codes);
        benchmark::DoNotOptimize(hex);
    }
    // Reporting one item per iteration makes the rate read as PDUs per second.
    state.SetItemsProcessed(state.iterations());
}

void PlainPdu(benchmark::State& state) {
    for (auto _ : state) {
        SubmitPdu pdu;
        int left = 0;
        GsmSubmitPdu::BuildPlain("+49170123456", kText, false, 160, pdu, left);
        benchmark::DoNotOptimize(pdu.Hex);
    }
    state.SetItemsProcessed(state.iterations());
}

void PackSeptetsOnly(benchmark::State& state) {
    // Converted once, outside the loop, so that only the packing is timed.
    std::string codes;
    int left = 0;
    CMessageFeeder::ConvertToGSM(kText, codes, left, 160);
    for (auto _ : state) {
        benchmark::DoNotOptimize(GsmSubmitPdu::PackSeptets(codes));
    }
    state.SetItemsProcessed(state.iterations());
}

void FormattedSeptetsOnly(benchmark::State& state) {
    std::string codes;
    int left = 0;
    CMessageFeeder::ConvertToGSM(kText, codes, left, 160);
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormattedSeptets(codes));
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(FormattedPlainPdu);
BENCHMARK(PlainPdu);
BENCHMARK(FormattedSeptetsOnly);
BENCHMARK(PackSeptetsOnly);

// mail_header_bench.cpp: header values decoded per second (encoded words to Windows-1252), for a
// full-size header of ordinary encoded words and for hostile ones that never close. Prints figures
// only.
#include <benchmark/benchmark.h>

#include <string>

#include "mailconvert/mail_header_text.h"
#include "mailconvert/mail_parser.h"

namespace {

// `piece` repeated up to the largest header the parser reads.
std::string FullHeader(const std::string& piece) {
    std::string value;
    while (value.size() + piece.size() <= CMailParser::kMaxHeaderSize) {
        value += piece;
    }
    return value;
}

void DecodeFullHeader(benchmark::State& state, const std::string& piece) {
    const std::string value = FullHeader(piece);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mail_text::DecodeHeaderText(value));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(value.size()));
}

void BM_HeaderOfEncodedWordsDecoded(benchmark::State& state) {
    DecodeFullHeader(state, "=?UTF-8?Q?K=C3=B6ln?= ");
}
BENCHMARK(BM_HeaderOfEncodedWordsDecoded);

// Each word begins and none closes: every one must be given up without a search to the end.
void BM_HeaderOfUnclosedWordsDecoded(benchmark::State& state) {
    DecodeFullHeader(state, "=?a?Q?x");
}
BENCHMARK(BM_HeaderOfUnclosedWordsDecoded);

}  // namespace

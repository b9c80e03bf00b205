#!/usr/bin/env bash
# Builds the stored-message parsers' libFuzzer target with clang and runs it for a short time.
#   scripts/fuzz_stored_message.sh OUT_DIR SHARED_LIBRARY [SECONDS]
# SHARED_LIBRARY: the build's libvantrell_shared.so (debug log, formatting, GSM 7-bit tables).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$1
shared=$2
seconds=${3:-20}

mkdir -p "$out/corpus" "$out/artifacts"
clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Wall -Wextra -Werror -I "$root" \
    "$root/pollserver/pollers/stored_message_parser.cpp" "$root/pollserver/pollers/message_poller.cpp" \
    "$root/pollserver/tolvarn_log.cpp" "$root/pollserver/fuzz/stored_message_parser_fuzz.cpp" \
    "$shared" -Wl,-rpath,"$(dirname "$shared")" -o "$out/stored_message_parser_fuzz"
# Seeds: one stored message in each form.
printf '\000+CMGL: 1,1,,40\r07911326040000F0000D91945111325476F800006221422212040010E8329BFD06DDDF7236190400BDD7' > "$out/corpus/pdu"
printf '\001+CMGL: 3,"REC READ","+12345",,\rHi\r' > "$out/corpus/text"
printf '\002+CPMS: ("SM","ME"),("SM","ME"),("SM")' > "$out/corpus/cpms"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$out/stored_message_parser_fuzz" -max_total_time="$seconds" -max_len=2048 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/" "$out/corpus"

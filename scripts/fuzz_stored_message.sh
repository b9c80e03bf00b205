#!/usr/bin/env bash
# Builds the stored-message parsers' libFuzzer target with clang and runs it for a short time.
#   scripts/fuzz_stored_message.sh OUT_DIR SHARED_LIBRARY [SECONDS]
# SHARED_LIBRARY: the build's libvantrell_shared.so (debug log, formatting, GSM 7-bit tables).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/fuzz_lib.sh"
out=$1
shared=$2
seconds=${3:-20}

mkdir -p "$out/corpus" "$out/artifacts"
fuzz_build "$out/stored_message_parser_fuzz" \
    "$root/pollserver/pollers/stored_message_parser.cpp" "$root/pollserver/pollers/message_poller.cpp" \
    "$root/pollserver/tolvarn_log.cpp" "$root/pollserver/fuzz/stored_message_parser_fuzz.cpp" \
    "$shared" -Wl,-rpath,"$(dirname "$shared")"
# Seeds: one stored message in each form.
printf '\000+CMGL: 1,1,,40\r07911326040000F0000D91945111325476F800006221422212040010E8329BFD06DDDF7236190400BDD7' > "$out/corpus/pdu"
printf '\001+CMGL: 3,"REC READ","+12345",,\rHi\r' > "$out/corpus/text"
printf '\002+CPMS: ("SM","ME"),("SM","ME"),("SM")' > "$out/corpus/cpms"

fuzz_run "$out/stored_message_parser_fuzz" "$out" "$seconds" 2048

#!/usr/bin/env bash
# Builds the mail parser's libFuzzer target with clang and runs it for a short time.
#   scripts/fuzz_mime.sh OUT_DIR [SEED_DIR] [SECONDS]
# OUT_DIR receives the binary, the working corpus and any crash input; SEED_DIR holds .eml mails
# that start the corpus (large ones are left out, they only slow the mutations down).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$1
seeds=${2:-}
seconds=${3:-20}

mkdir -p "$out/corpus" "$out/artifacts"
clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Wall -Wextra -Werror -I "$root" \
    "$root/mailconvert/mail_header.cpp" "$root/mailconvert/mail_parser.cpp" \
    "$root/mailconvert/fuzz/mail_parser_fuzz.cpp" \
    -o "$out/mail_parser_fuzz"

if [ -n "$seeds" ] && [ -d "$seeds" ]; then
    find "$seeds" -maxdepth 1 -name '*.eml' -size -200k -exec cp {} "$out/corpus/" \;
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$out/mail_parser_fuzz" -max_total_time="$seconds" -max_len=140000 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/" "$out/corpus"

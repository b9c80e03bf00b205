#!/usr/bin/env bash
# Builds the registry text's libFuzzer target with clang and runs it for a short time.
#   scripts/fuzz_registry.sh OUT_DIR [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$1
seconds=${2:-20}

mkdir -p "$out/corpus" "$out/artifacts"
clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Wall -Wextra -Werror -I "$root" \
    "$root/platform/registry_text.cpp" "$root/platform/registry_tree.cpp" "$root/platform/text_case.cpp" \
    "$root/platform/fuzz/registry_text_fuzz.cpp" \
    -o "$out/registry_text_fuzz"
# Seeds: a clean file, and one with every kind of damaged line.
printf 'Windows Registry Editor Version 5.00\n\n[SOFTWARE\\Dunmarrow\\Vantrell\\System]\n"Administrator"="ops@example.org"\n@="u"\n"SmtpPort"=dword:00000019\n\n[SOFTWARE\\Dunmarrow\\Vantrell\\System\\Sub]\n"t"="a\\\\b\\"c\\x01"\n' \
    > "$out/corpus/clean"
printf 'junk\r\nREGEDIT4\n[K]\n; note\n"a"="1"\n"bad"=hex:00\n"gone"=-\n[K\\Sub\n"x"="1"\n[-K\\Old]\n"y"="2"\n[HKLM\\L]\n"z"=dword:A\n' \
    > "$out/corpus/damaged"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$out/registry_text_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/" "$out/corpus"

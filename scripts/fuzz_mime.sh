#!/usr/bin/env bash
# Builds the mail parser's libFuzzer target with clang and runs it for a short time.
#   scripts/fuzz_mime.sh OUT_DIR [SEED_DIR] [SECONDS]
# OUT_DIR receives the binary, the working corpus and any crash input; SEED_DIR holds .eml mails
# that start the corpus (large ones are left out, they only slow the mutations down).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/fuzz_lib.sh"
out=$1
seeds=${2:-}
seconds=${3:-20}

mkdir -p "$out/corpus" "$out/artifacts"
fuzz_build "$out/mail_parser_fuzz" \
    "$root/mailconvert/mail_header.cpp" "$root/mailconvert/mail_header_text.cpp" \
    "$root/mailconvert/mail_parser.cpp" "$root/platform/charset_conversion.cpp" \
    "$root/platform/cp1252.cpp" "$root/platform/text_case.cpp" "$root/common/channel/hex_digits.cpp" \
    "$root/mailconvert/fuzz/mail_parser_fuzz.cpp"

if [ -n "$seeds" ] && [ -d "$seeds" ]; then
    find "$seeds" -maxdepth 1 -name '*.eml' -size -200k -exec cp {} "$out/corpus/" \;
fi

fuzz_run "$out/mail_parser_fuzz" "$out" "$seconds" 140000

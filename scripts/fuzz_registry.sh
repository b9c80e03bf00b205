#!/usr/bin/env bash
# Builds the registry text's libFuzzer target with clang and runs it for a short time.
#   scripts/fuzz_registry.sh OUT_DIR [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/fuzz_lib.sh"
out=$1
seconds=${2:-20}

mkdir -p "$out/corpus" "$out/artifacts"
fuzz_build "$out/registry_text_fuzz" \
    "$root/platform/registry_text.cpp" "$root/platform/registry_tree.cpp" "$root/platform/text_case.cpp" \
    "$root/platform/fuzz/registry_text_fuzz.cpp"
# Seeds: a clean file, and one with every kind of damaged line.
printf 'Windows Registry Editor Version 5.00\n\n[SOFTWARE\\Dunmarrow\\Vantrell\\System]\n"Administrator"="ops@example.org"\n@="u"\n"SmtpPort"=dword:00000019\n\n[SOFTWARE\\Dunmarrow\\Vantrell\\System\\Sub]\n"t"="a\\\\b\\"c\\x01"\n' \
    > "$out/corpus/clean"
printf 'junk\r\nREGEDIT4\n[K]\n; note\n"a"="1"\n"bad"=hex:00\n"gone"=-\n[K\\Sub\n"x"="1"\n[-K\\Old]\n"y"="2"\n[HKLM\\L]\n"z"=dword:A\n' \
    > "$out/corpus/damaged"

fuzz_run "$out/registry_text_fuzz" "$out" "$seconds" 4096

# Sourced by the fuzz scripts: the clang build and the run every libFuzzer target shares.

# fuzz_build BINARY SOURCE_OR_LINK_ARGUMENT...: builds one target with the fuzzer's instrumentation and
# the address and undefined-behaviour sanitizers.
fuzz_build() {
    local binary=$1
    shift
    mkdir -p "$(dirname "$binary")"
    clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer \
        -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -Wall -Wextra -Werror -I "$root" "$@" -o "$binary"
}

# fuzz_run BINARY OUT_DIR SECONDS MAX_LEN: runs the target on OUT_DIR/corpus; a crash input goes to
# OUT_DIR/artifacts.
fuzz_run() {
    local binary=$1 out=$2 seconds=$3 max_len=$4
    mkdir -p "$out/corpus" "$out/artifacts"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$binary" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$out/artifacts/" "$out/corpus"
}

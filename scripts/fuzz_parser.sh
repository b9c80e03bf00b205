#!/usr/bin/env bash
# Builds one libFuzzer target for the parsers of a peer's bytes with clang and runs it for a while.
#   scripts/fuzz_parser.sh NAME OUT_DIR [SECONDS] [LIBRARY...]
# NAME: smpp_pdu (the SMPP PDU decoder), delivery_report (a GSM modem's status reports), csf (the
# operator's parameter files) or cimd (the CIMD centre's answers to the receivers).
# LIBRARY: the build's libraries the parser lives in (libvantrell_shared.so, and for delivery_report
# libkestlebury_engine.a, for cimd libtolvarn_core.a). The parser's own source is built with the
# fuzzer's instrumentation; the rest comes from the libraries.
# OUT_DIR receives the binary, the working corpus and any crash input.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/fuzz_lib.sh"
name=$1
out=$2
seconds=${3:-20}
shift $(($# < 3 ? $# : 3))
libraries=("$@")

case "$name" in
    smpp_pdu) sources=(common/smpp_pdu.cpp common/fuzz/smpp_pdu_fuzz.cpp) ;;
    delivery_report) sources=(textsender/feeders/delivery_report.cpp textsender/fuzz/delivery_report_fuzz.cpp) ;;
    csf) sources=(common/csf_parser.cpp common/fuzz/csf_parser_fuzz.cpp) ;;
    cimd) sources=(pollserver/pollers/cimd_message_poller.cpp pollserver/fuzz/cimd_answer_fuzz.cpp) ;;
    *) echo "unknown fuzz target: $name" >&2; exit 2 ;;
esac

link=()
for library in "${libraries[@]}"; do
    link+=("$library")
    case "$library" in
        *.so) link+=(-Wl,-rpath,"$(dirname "$library")") ;;
    esac
done
if [ "$name" = cimd ]; then
    link+=(-lpugixml)
fi

mkdir -p "$out/corpus" "$out/artifacts"
fuzz_build "$out/${name}_fuzz" \
    "${sources[@]/#/$root/}" "${link[@]}" -lpthread

# Seeds: one good input of each kind.
case "$name" in
    smpp_pdu)
        # A deliver_sm from "+4917" with "Hi", then a submit_sm_resp with message_id "7".
        printf '\000\000\000\053\000\000\000\005\000\000\000\000\000\000\000\001\000\001\001+4917\000\001\001123\000\000\000\000\000\000\000\000\000\000\000\002Hi' \
            > "$out/corpus/deliver_sm"
        printf '\000\000\000\022\200\000\000\004\000\000\000\000\000\000\000\002\067\000' > "$out/corpus/submit_sm_resp"
        ;;
    delivery_report)
        printf '07911326040000F006420B911326880736F4111011719551401110117195714000\r\n' > "$out/corpus/report"
        ;;
    csf)
        printf 'SystemId:=vantrell\r\nPassword:=secret\r\ncontinued\nBody:=Dear <#SystemId#>\000Hello <#SystemId#> <#Body#> <#open' \
            > "$out/corpus/params"
        ;;
    cimd)
        printf '\002Ack\tC:05\t1\t+491700000001\tHello\t0\t11\003\r\n\002\006\tC:05\t1\t+4917\tHi\t0\t11\003\r' \
            > "$out/corpus/fetch"
        printf '\00220:003\t023:+491700000001\t033:Hello\t\003\r\n\00220:004\t23:x\t\003\n\00220:5\t40:\003' \
            > "$out/corpus/packets"
        ;;
esac

fuzz_run "$out/${name}_fuzz" "$out" "$seconds" 4096

#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh DIR [--target NAME]... [cmake options...]
# Without --target everything is built; with it only the named targets (e.g. "gateway", what ./run.sh
# runs) and what they need.
set -euo pipefail
dir=$1; shift
root=$(cd "$(dirname "$0")/.." && pwd)
targets=()
options=()
while (($#)); do
    if [[ $1 == --target ]]; then
        targets+=(--target "$2"); shift 2
    else
        options+=("$1"); shift
    fi
done
cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTRELL_WERROR=ON \
    ${options[@]+"${options[@]}"} >/dev/null
cmake --build "$root/$dir" --parallel "$(nproc)" ${targets[@]+"${targets[@]}"}

#!/usr/bin/env bash
# Builds the image readers' libFuzzer targets with clang (build/fuzz) and
# fuzzes each target of the manifest tests/fuzz/CMakeLists.txt writes, seeded
# with its fixtures, sharing SECONDS (default 60) among them (at least one
# second each). A crash, sanitizer report or hang fails the run, with the
# input saved as build/fuzz/TARGET-crash-... (or -timeout-, -oom-).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/install-deps.sh
werror=OFF
[[ -n "${CI:-}" || -n "${QZ_WERROR:-}" ]] && werror=ON
cmake -S . -B build/fuzz -G Ninja -DQZ_FUZZ=ON -DQZ_WERROR=$werror -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz

manifest=build/fuzz/fuzz-targets.txt
mapfile -t targets < <(grep -v '^#' "$manifest")
each=$((seconds / ${#targets[@]}))
((each >= 1)) || each=1
failed=()
for line in "${targets[@]}"; do
    IFS=$'\t' read -r -a fields <<<"$line"
    name=${fields[0]}
    dict=${fields[1]}
    seeds=("${fields[@]:2}")
    corpus=build/fuzz/corpus/$name
    mkdir -p "$corpus"
    args=()
    [[ "$dict" != - ]] && args+=(-dict="$dict")
    echo "== $name: ${each}s"
    # A fixed seed (QZ_FUZZ_SEED) keeps CI runs repeatable; set another to explore.
    if ! "build/fuzz/bin/$name" -seed="${QZ_FUZZ_SEED:-1}" -max_total_time="$each" -timeout=10 \
        -rss_limit_mb=2048 "${args[@]}" -artifact_prefix="build/fuzz/$name-" -print_final_stats=1 \
        "$corpus" "${seeds[@]}"; then
        failed+=("$name")
    fi
done
if ((${#failed[@]})); then
    echo "fuzzing found faults in: ${failed[*]}" >&2
    exit 1
fi

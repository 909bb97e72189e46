#!/usr/bin/env bash
# Builds the image readers' libFuzzer targets with clang (build/fuzz) and
# fuzzes each target of the manifest tests/fuzz/CMakeLists.txt writes, from
# its committed corpus (tests/fuzz/corpus/TARGET) and its fixtures, sharing
# SECONDS (default 200) among them, at least 10 seconds each. A crash,
# sanitizer report, hang or allocation past the decode budget fails the run,
# with the input saved as build/fuzz/TARGET-crash-... (or -timeout-, -oom-,
# -malloc-). What a run finds is kept in build/fuzz/corpus/TARGET;
# scripts/fuzz-campaign.sh folds longer runs into the committed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-200}
source scripts/fuzz-common.sh
fuzz_build

mapfile -t targets < <(fuzz_targets)
each=$((seconds / ${#targets[@]}))
((each >= 10)) || each=10
failed=()
for line in "${targets[@]}"; do
    fuzz_parse "$line"
    found=build/fuzz/corpus/$name
    mkdir -p "$found"
    echo "== $name: ${each}s"
    # A fixed seed (QZ_FUZZ_SEED) keeps CI runs repeatable; set another to explore.
    if ! "build/fuzz/bin/$name" -seed="${QZ_FUZZ_SEED:-1}" -max_total_time="$each" "${options[@]}" \
        -artifact_prefix="build/fuzz/$name-" -print_final_stats=1 "$found" "${inputs[@]}"; then
        failed+=("$name")
    fi
done
if ((${#failed[@]})); then
    echo "fuzzing found faults in: ${failed[*]}" >&2
    exit 1
fi

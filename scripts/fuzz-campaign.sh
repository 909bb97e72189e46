#!/usr/bin/env bash
# fuzz-campaign.sh [-t SECONDS] [-j PARALLEL] [TARGET...]: refreshes the
# committed fuzzing corpora, tests/fuzz/corpus/TARGET, for the targets named
# (all without one). Each target fuzzes for SECONDS (default 240) from its
# corpus and fixtures, PARALLEL targets (default 4) at a time, going on past
# findings; then its corpus folder is replaced by the minimised merge
# (-merge=1) of the old corpus, what the run found and the fixtures. Inputs
# that crashed, hung or allocated past the decode budget are left as
# build/fuzz/campaign/TARGET-crash-... (-timeout-, -oom-, -malloc-) and
# listed at the end: fix each and add it as a row of the reader's tests,
# then run again. Review the corpus change (git status) and commit it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=240
parallel=4
while getopts "t:j:" opt; do
    case $opt in
        t) seconds=$OPTARG ;;
        j) parallel=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
source scripts/fuzz-common.sh
fuzz_build
mapfile -t targets < <(fuzz_targets "$@")
work=build/fuzz/campaign
mkdir -p "$work"
# Photo-CD inputs reach the pixels only past 196 KB: that corpus keeps the
# inputs of new edges only, cut at 200 KB, or it would hold megabytes.
declare -A merge_options=([pcd_fuzz]="-use_counters=0 -max_len=200000")

campaign() {
    fuzz_parse "$1"
    local found=$work/$name-found merged=$work/$name-merged
    rm -rf "$found" "$merged"
    mkdir -p "$found" "$merged"
    "build/fuzz/bin/$name" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$seconds" "${options[@]}" -artifact_prefix="$work/$name-" \
        "$found" "${inputs[@]}" >"$work/$name.log" 2>&1 || true
    local extra
    read -r -a extra <<<"${merge_options[$name]:-}"
    "build/fuzz/bin/$name" -merge=1 "${options[@]}" "${extra[@]}" "$merged" "${inputs[@]}" "$found" \
        >>"$work/$name.log" 2>&1
    rm -rf "$corpus"
    mkdir -p "$corpus"
    cp "$merged"/* "$corpus"/
    echo "== $name: $(ls "$corpus" | wc -l) inputs, $(du -sh "$corpus" | cut -f1)"
}

running=0
for line in "${targets[@]}"; do
    campaign "$line" &
    if ((++running >= parallel)); then
        wait -n
        ((running--))
    fi
done
wait
if compgen -G "$work/*-crash-*" >/dev/null || compgen -G "$work/*-timeout-*" >/dev/null ||
    compgen -G "$work/*-oom-*" >/dev/null || compgen -G "$work/*-malloc-*" >/dev/null; then
    echo "findings:" >&2
    ls "$work" | grep -E -- '-(crash|timeout|oom|malloc)-' >&2
    exit 1
fi

#!/usr/bin/env bash
# Builds the image readers' libFuzzer targets with clang (build/fuzz) and
# fuzzes them for SECONDS in all (default 60), divided evenly among the
# targets, each seeded with its fixtures. A crash, sanitizer report or hang
# fails with the input saved in build/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/install-deps.sh
werror=OFF
[[ -n "${CI:-}" || -n "${QZ_WERROR:-}" ]] && werror=ON
cmake -S . -B build/fuzz -G Ninja -DQZ_FUZZ=ON -DQZ_WERROR=$werror -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz
# Target, then its extra arguments (dictionary, seed folders).
targets=(png_fuzz decoders_fuzz)
declare -A extra=(
    [png_fuzz]="-dict=tests/fuzz/png.dict tests/imaging/fixtures/png tests/imaging/fixtures/png-bad"
    [decoders_fuzz]=""
)
share=$((seconds / ${#targets[@]}))
((share > 0)) || share=1
for target in "${targets[@]}"; do
    mkdir -p "build/fuzz/corpus/$target"
    # A fixed seed (QZ_FUZZ_SEED) keeps CI runs repeatable; set another to explore.
    # shellcheck disable=SC2086
    build/fuzz/bin/$target -seed="${QZ_FUZZ_SEED:-1}" -max_total_time="$share" -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix=build/fuzz/ -print_final_stats=1 \
        "build/fuzz/corpus/$target" ${extra[$target]}
done

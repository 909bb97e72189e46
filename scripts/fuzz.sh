#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz) and fuzzes the PNG
# reader and the air file's reader for SECONDS each (default 60), seeded with
# their fixtures.
# A crash, sanitizer report or hang fails with the input saved in build/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/install-deps.sh
werror=OFF
[[ -n "${CI:-}" || -n "${QZ_WERROR:-}" ]] && werror=ON
cmake -S . -B build/fuzz -G Ninja -DQZ_FUZZ=ON -DQZ_WERROR=$werror -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz
mkdir -p build/fuzz/corpus
# A fixed seed (QZ_FUZZ_SEED) keeps CI runs repeatable; set another to explore.
build/fuzz/bin/png_fuzz -seed="${QZ_FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -dict=tests/fuzz/png.dict -artifact_prefix=build/fuzz/ -print_final_stats=1 \
    build/fuzz/corpus tests/imaging/fixtures/png tests/imaging/fixtures/png-bad
mkdir -p build/fuzz/corpus-air
cp platform/sim/air-example.json build/fuzz/corpus-air/example.json
build/fuzz/bin/air_fuzz -seed="${QZ_FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -dict=tests/fuzz/air.dict -artifact_prefix=build/fuzz/air- -print_final_stats=1 \
    build/fuzz/corpus-air

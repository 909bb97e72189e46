# What scripts/fuzz.sh and scripts/fuzz-campaign.sh share (sourced from the
# source tree's root): the build, the targets' manifest and the options of
# every run.

# One allocation past the fuzzing build's decode budget (64 MiB, see
# platform/graphics/budget.cpp) is a finding: a buffer sized from the input
# that was not reserved.
FUZZ_MALLOC_LIMIT_MB=65

# The metafile targets draw text through Qt, whose fontconfig keeps its caches
# to the end: the leak checker passes over them as in the sanitizer tests.
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan-fontconfig.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}

# Builds the targets with clang in build/fuzz.
fuzz_build() {
    bash scripts/install-deps.sh
    local werror=OFF
    [[ -n "${CI:-}" || -n "${QZ_WERROR:-}" ]] && werror=ON
    cmake -S . -B build/fuzz -G Ninja -DQZ_FUZZ=ON -DQZ_WERROR=$werror \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        >/dev/null
    cmake --build build/fuzz
}

# fuzz_targets [NAME...]: the manifest's lines (name, dictionary, committed
# corpus, seed folders; tab-separated) of the targets named, all without one.
fuzz_targets() {
    local manifest=build/fuzz/fuzz-targets.txt
    if (($# == 0)); then
        grep -v '^#' "$manifest"
        return
    fi
    local name line
    for name in "$@"; do
        line=$(grep -P "^\Q$name\E\t" "$manifest") || {
            echo "no fuzz target '$name'" >&2
            return 1
        }
        echo "$line"
    done
}

# fuzz_parse LINE: sets name, corpus, inputs (the committed corpus and the
# seed folders that exist) and options (the dictionary and the limits).
fuzz_parse() {
    local fields dict dir
    IFS=$'\t' read -r -a fields <<<"$1"
    name=${fields[0]}
    dict=${fields[1]}
    corpus=${fields[2]}
    inputs=()
    for dir in "${fields[@]:2}"; do
        [[ -d "$dir" ]] && inputs+=("$dir")
    done
    options=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=$FUZZ_MALLOC_LIMIT_MB)
    [[ "$dict" != - ]] && options+=(-dict="$dict")
    return 0
}

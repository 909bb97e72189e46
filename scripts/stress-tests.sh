#!/usr/bin/env bash
# Runs the tests whose worker threads wait on the virtual clock (ctest label
# `threads`, the delayed cases included) ROUNDS times (default 30) while every
# core is kept busy by a CPU load of its own, and prints how many rounds
# failed; exits non-zero if any did. Builds the default preset first if it is
# not built. Slow: not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-30}
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || {
    echo "usage: scripts/stress-tests.sh [ROUNDS]  (a positive number, default 30)" >&2
    exit 2
}
[[ -f build/default/CTestTestfile.cmake ]] || bash scripts/build.sh default

load=()
stop_load() {
    ((${#load[@]} == 0)) || kill "${load[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap stop_load EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < $(nproc); i++)); do
    bash -c 'while :; do :; done' &
    load+=($!)
done

log=build/default/stress-tests.log
: >"$log"
failed=0
for ((r = 1; r <= rounds; r++)); do
    if ctest --preset default -L threads >>"$log" 2>&1; then
        echo "round $r/$rounds: passed"
    else
        failed=$((failed + 1))
        echo "round $r/$rounds: FAILED (see $log)"
    fi
done
echo "$failed of $rounds rounds failed"
((failed == 0))

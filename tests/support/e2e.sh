# Shared by the end-to-end scripts, which source this file after setting
# $artefacts: a work folder and background processes that go at exit, skip
# and fail, the tools check, a display of their own, and waits.
#
# A wait's limit says what an idle machine needs; the wait goes on up to four
# times that of real time, so that a loaded machine passes too, and ends as
# soon as its condition holds.

work=$(mktemp -d)
pids=()
e2e_cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap e2e_cleanup EXIT

skip() { echo "SKIPPED: $*"; exit 77; }
fail() {
    echo "FAILED: $*"
    [[ -n ${DISPLAY:-} ]] && import -window root "$artefacts/failure.png" 2>/dev/null
    echo "--- program output:"; tail -n 80 "$work/app.log" 2>/dev/null
    exit 1
}

need_tools() {  # need_tools TOOL...: skipped unless each is installed
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh installs it)"
    done
}

start_display() {  # start_display WIDTHxHEIGHT: Xvfb on a free number, DISPLAY set
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    poll 5 test -s "$work/display" || skip "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=:$(head -n1 "$work/display")
}

poll() {  # poll SECONDS COMMAND...: true once COMMAND succeeds
    local end=$((SECONDS + $1 * 4))
    shift
    until "$@"; do
        ((SECONDS <= end)) || return 1
        sleep 0.1
    done
}

wait_for() {  # wait_for PATTERN SECONDS: a line of $work/app.log matches PATTERN
    poll "$2" grep -q -- "$1" "$work/app.log"
}

# Waiting helpers for the end-to-end scripts, which source this file. A limit
# says what an idle machine needs; the wait goes on up to four times that of
# real time, so that a loaded machine passes too, and ends as soon as its
# condition holds.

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

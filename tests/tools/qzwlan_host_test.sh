#!/usr/bin/env bash
# qzwlan-host's answers to mistakes, with no QzWlan running: each says what was
# wrong in one line. Usage: qzwlan_host_test.sh PATH-TO-QZWLAN-HOST
set -euo pipefail
host=$1
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR QT_QPA_PLATFORM=offscreen
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
out=$XDG_RUNTIME_DIR/out
err=$XDG_RUNTIME_DIR/err

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Rows: exit status | text on stderr | arguments (split on spaces).
rows=(
    '2|unknown command "frob": expected launcher, acpi, ask, post or event|frob'
    '2|launcher takes no arguments, found "x"|launcher x'
    '2|bad message number "08x": expected a decimal or 0x hex number from 0 to 0xFFFF|post 08x'
    '2|bad message number "0x10000"|post 0x10000'
    '2|bad LPARAM "1e3": expected a decimal or 0x hex number|post 1 2 1e3'
    '2|post takes a message number|post 1 2'
    '2|unknown option "--frob" for ask|ask status --frob'
    '2|bad timeout "-1"|ask status --timeout -1'
    '2|unknown question "weather": expected compare or status|ask weather'
    '2|unknown event "frob": expected one of query-suspend, query-suspend-failed, suspend, resume|event frob'
    '2|"display" takes no --session|event display --session 2'
    '2|bad session number "x"|event console-connect --session x'
    '2|unknown option "--sess"|event console-connect --sess 2'
    '1|QzWlan is not running|event suspend'
    '1|QzWlan is not running|event console-connect --session 0x2'
    '1|QzWlan is not running|post 1 08 -0x10'
)
for row in "${rows[@]}"; do
    IFS='|' read -r want text args <<<"$row"
    status=0
    # shellcheck disable=SC2086
    "$host" $args >"$out" 2>"$err" || status=$?
    [[ $status -eq $want ]] || fail "qzwlan-host $args: exit $status, want $want: $(cat "$err")"
    [[ $(wc -l <"$err") -eq 1 ]] || fail "qzwlan-host $args: not one line: $(cat "$err")"
    grep -qF -- "$text" "$err" || fail "qzwlan-host $args: $(cat "$err") lacks $text"
done

"$host" --help >"$out" 2>"$err" || fail "--help exited $?"
grep -q '^usage: qzwlan-host launcher' "$out" || fail "--help printed: $(cat "$out")"
[[ ! -s $err ]] || fail "--help wrote to stderr: $(cat "$err")"

# A runtime folder other users can write: named, with what to do.
mkdir -p "$XDG_RUNTIME_DIR/qzwlan"
chmod 0770 "$XDG_RUNTIME_DIR/qzwlan"
status=0
"$host" event resume >"$out" 2>"$err" || status=$?
[[ $status -eq 1 ]] || fail "event with an unsafe runtime folder: exit $status"
grep -qF "the runtime folder $XDG_RUNTIME_DIR/qzwlan can be written by other users" "$err" ||
    fail "unsafe runtime folder: $(cat "$err")"
grep -qF "chmod 700 $XDG_RUNTIME_DIR/qzwlan" "$err" || fail "no remedy named: $(cat "$err")"

echo "qzwlan-host: all passed"

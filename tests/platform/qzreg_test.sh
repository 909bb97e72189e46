#!/usr/bin/env bash
# qzreg from the shell: add, query and delete on a store of its own.
# Usage: qzreg_test.sh PATH-TO-QZREG
set -euo pipefail
qzreg=$1
QZWLAN_HOME=$(mktemp -d)
export QZWLAN_HOME
unset QZWLAN_MACHINE_READONLY
trap 'rm -rf "$QZWLAN_HOME"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# expect_ok EXPECTED-STDOUT ARGS...: exit 0, exactly this output, nothing on stderr.
expect_ok() {
    local want=$1
    shift
    local got err
    got=$("$qzreg" "$@" 2>"$QZWLAN_HOME/err") || fail "qzreg $* exited $?: $(cat "$QZWLAN_HOME/err")"
    err=$(cat "$QZWLAN_HOME/err")
    [[ -z $err ]] || fail "qzreg $* wrote to stderr: $err"
    [[ $got == "$want" ]] || fail "qzreg $*: got
$got
want
$want"
}

# expect_error PATTERN ARGS...: exit 1, one line on stderr matching, nothing on stdout.
expect_error() {
    local pattern=$1
    shift
    local got status=0
    got=$("$qzreg" "$@" 2>"$QZWLAN_HOME/err") || status=$?
    [[ $status -eq 1 ]] || fail "qzreg $*: exit $status, want 1"
    [[ -z $got ]] || fail "qzreg $*: wrote to stdout: $got"
    [[ $(wc -l <"$QZWLAN_HOME/err") -eq 1 ]] || fail "qzreg $*: not one line: $(cat "$QZWLAN_HOME/err")"
    grep -q -- "$pattern" "$QZWLAN_HOME/err" || fail "qzreg $*: $(cat "$QZWLAN_HOME/err") lacks $pattern"
}

done_text="The operation completed successfully."
key='HKCU\Software\QzregTest'

# What the installer left.
expect_ok $'\nHKEY_LOCAL_MACHINE\\SOFTWARE\\QnzWake\n    FirstTime    REG_SZ    1' \
    query 'HKEY_LOCAL_MACHINE\software\qnzwake' /v firsttime

# One row per type: type, data given, data shown.
rows=(
    "REG_SZ|hello world|hello world"
    "REG_EXPAND_SZ|%TEMP%\\x|%TEMP%\\x"
    "REG_MULTI_SZ|one\\0two|one\\0two"
    "REG_DWORD|42|0x2a"
    "REG_DWORD|0xFFFFFFFF|0xffffffff"
    "REG_BINARY|00ff10A0|00FF10A0"
    "REG_NONE|0102|0102"
)
listing=$'\nHKEY_CURRENT_USER\\Software\\QzregTest'
i=0
for row in "${rows[@]}"; do
    IFS='|' read -r type data shown <<<"$row"
    expect_ok "$done_text" add "$key" /v "v$i" /t "$type" /d "$data" /f
    expect_ok $'\nHKEY_CURRENT_USER\\Software\\QzregTest\n'"    v$i    $type    $shown" \
        query "$key" /v "V$i"
    listing+=$'\n'"    v$i    $type    $shown"
    i=$((i + 1))
done

# The default value, a sub-key, and the whole key listed.
expect_ok "$done_text" add "$key" /ve /d "the default"
expect_ok "$done_text" add "$key\\Sub"
listing+=$'\n    (Default)    REG_SZ    the default\n\nHKEY_CURRENT_USER\\Software\\QzregTest\\Sub'
expect_ok "$listing" query 'hkcu\SOFTWARE\qzregtest'

# Errors.
expect_error "Invalid type" add "$key" /v x /t REG_WORD /d 1
expect_error "REG_DWORD" add "$key" /v x /t REG_DWORD /d 4294967296
expect_error "hex" add "$key" /v x /t REG_BINARY /d 0g
expect_error "Invalid key name" query 'HKCR\Software'
expect_error "unable to find" query "$key" /v missing
expect_error "Invalid syntax" query
expect_error "Valid operations are QUERY, ADD and DELETE" export 'HKCU\Software'
expect_error 'Invalid option "/s" for QUERY (this qzreg takes /v NAME, /ve)' query 'HKCU\Software' /s
expect_error 'Invalid option "/f" for QUERY' query 'HKCU\Software' /f
expect_error 'Invalid option "/s" for DELETE (this qzreg takes /v NAME, /ve, /f)' delete "$key" /s
deep=$(printf 'k\\%.0s' {1..513})
expect_error "more than 512 levels" add "HKCU\\$deep"
expect_error "invalid value name" add "$key" /v $'a\nb' /d 1
QZWLAN_MACHINE_READONLY=1 expect_error "Access is denied" add 'HKLM\SOFTWARE\QnzWake' /v x /d 1 /f

# Delete a value, then the key with everything below it.
expect_ok "$done_text" delete "$key" /v v0 /f
expect_error "unable to find" query "$key" /v v0
expect_ok "$done_text" delete "$key" /ve /f
expect_ok "$done_text" delete "$key" /f
expect_error "unable to find" query "$key\\Sub"
expect_error "unable to find" delete "$key" /f

# A damaged store is named, and left as it was.
printf 'not a database' >"$QZWLAN_HOME/user.db"
expect_error "$QZWLAN_HOME/user.db" query 'HKCU\Software'
[[ $(cat "$QZWLAN_HOME/user.db") == "not a database" ]] || fail "the damaged store was changed"

echo "qzreg: all passed"

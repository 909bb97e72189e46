#!/usr/bin/env bash
# Runs a GoogleTest program on a virtual display of its own with a tray host
# (trayer), as a user's desktop has one, talking to the X11 tray directly.
# Usage: x11_gtest.sh ARTEFACT_DIR PROGRAM [ARGS...]; the program may leave
# screenshots in $QZ_X11_ARTEFACTS. Exit 77 = skipped.
set -uo pipefail

artefacts=$1
shift
mkdir -p "$artefacts"
source "$(dirname "$0")/../support/e2e.sh"

need_tools Xvfb trayer xwininfo import

start_display 640x480
trayer --edge top --align right --widthtype pixel --width 100 --height 24 \
    --transparent false --SetDockType true >"$work/trayer.log" 2>&1 &
pids+=($!)
find_panel() { xwininfo -root -tree 2>/dev/null | grep -q '"panel": ("panel" "trayer")'; }
poll 5 find_panel || skip "the tray host (trayer) did not start: $(cat "$work/trayer.log")"

# Qt talks to the X11 tray directly only without a desktop bus.
env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb QZ_X11_ARTEFACTS="$artefacts" "$@" 2>&1 | tee "$work/app.log"
status=${PIPESTATUS[0]}
((status == 0)) || fail "the test program ended with $status"

#!/usr/bin/env bash
# End-to-end test of the tray icon over the real Qt tray: a virtual display,
# a real tray host (trayer), the test program, and xdotool as the user.
# Usage: tray_e2e.sh PROGRAM ARTEFACT_DIR. Exit 77 = skipped (with a reason).
set -uo pipefail

program=$1
artefacts=$2
mkdir -p "$artefacts"
source "$(dirname "$0")/../support/e2e.sh"

need_tools Xvfb trayer xdotool xwininfo import convert

start_display 640x480

start_tray_host() {  # sets trayer_pid and panel
    trayer --edge top --align right --widthtype pixel --width 100 --height 24 \
        --transparent false --SetDockType true >"$work/trayer.log" 2>&1 &
    trayer_pid=$!
    pids+=($trayer_pid)
    panel=
    poll 5 find_panel
}
find_panel() {
    panel=$(xwininfo -root -tree 2>/dev/null | awk '/"panel": \("panel" "trayer"\)/ {print $1; exit}')
    [[ -n $panel ]]
}
start_tray_host || skip "the tray host (trayer) did not start: $(cat "$work/trayer.log")"

# Our own runtime folder for the window messages; Qt talks to the X11 tray
# directly only without a desktop bus.
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb "$program" >"$work/app.log" 2>&1 &
pids+=($!)
wait_for '^minimized' 10 || fail "the program did not minimise into the tray"
grep -q '^minimized visible=0' "$work/app.log" || fail "the window stayed on screen after minimising"

# The icon's window, docked in the tray host: absolute position and size.
docked_icon() {  # docked_icon SECONDS: prints "x y w h"
    poll "$1" find_icon && echo "$icon"
}
find_icon() {
    icon=$(xwininfo -tree -id "$panel" 2>/dev/null |
        awk '/"nctray_e2e_app": \("nctray_e2e_app"/ {
                 split($(NF-1), s, /[x+]/); split($NF, a, /\+/); print a[2], a[3], s[1], s[2]; exit }')
    [[ -n $icon ]]
}
geometry=$(docked_icon 5) || fail "no icon docked in the tray host"
read -r x y w h <<<"$geometry"
cx=$((x + w / 2))
cy=$((y + h / 2))
echo "icon at ${x},${y} size ${w}x${h}"

# Rest the pointer on the icon: its tooltip shows.
xdotool mousemove "$cx" "$cy"
wait_for '^tooltip QzWlan tray test$' 10 || fail "the icon's tooltip did not show"
icon_painted() {
    import -window root -crop 640x60+0+0 +repage "$artefacts/tray.png" || return 1
    pixel=$(convert "$artefacts/tray.png" -format "%[fx:int(255*p{$cx,$cy}.r)],%[fx:int(255*p{$cx,$cy}.g)]" info:)
    [[ $pixel == 230,40 ]]
}
poll 2 icon_painted || fail "the icon does not show its picture (pixel ${pixel:-none} at the icon's centre)"
echo "screenshot: $artefacts/tray.png"

# A double click on the icon restores the window.
xdotool click --repeat 2 --delay 80 1
wait_for '^restored' 10 || fail "a double click on the icon did not restore the application"
grep -q '^restored visible=1 minimized=0' "$work/app.log" || fail "the window is not back after restore"
[[ -n $(xdotool search --onlyvisible --name '^NcTray test window$' 2>/dev/null) ]] ||
    fail "the restored window is not mapped"

# A new tray host: the icon is added again after "TaskbarCreated".
kill "$trayer_pid"
wait "$trayer_pid" 2>/dev/null
sleep 1.5  # the icon notices the host is gone
start_tray_host || fail "the tray host did not start a second time"
wait_for '^taskbar-created$' 5 || fail "no \"TaskbarCreated\" for the new tray host"
docked_icon 5 >/dev/null || fail "the icon did not come back in a new tray host"
echo "PASSED"

#!/usr/bin/env bash
# End-to-end test of the tray icon over the real Qt tray: a virtual display
# with a window manager (openbox) and a real tray host (trayer), the test
# program, and xdotool as the user. The window manager answers the program's
# own minimise and restore late; every MinimizeApp and RestoreApp, and every
# double click after a minimise, must fire its event exactly once all the same.
# Usage: tray_e2e.sh PROGRAM ARTEFACT_DIR. Exit 77 = skipped (with a reason).
set -uo pipefail

program=$1
artefacts=$2
mkdir -p "$artefacts"
source "$(dirname "$0")/../support/e2e.sh"

need_tools Xvfb openbox trayer xdotool xwininfo xprop import convert

start_display 640x480
start_window_manager
start_tray_host || cannot_start "the tray host (trayer) did not start: $(cat "$work/trayer.log")"

# Our own runtime folder for the window messages; Qt talks to the X11 tray
# directly only without a desktop bus.
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The program reads its requests from a pipe the test keeps open.
mkfifo "$work/commands"
exec 5<>"$work/commands"
: >"$work/app.log"
env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb "$program" <"$work/commands" >"$work/app.log" 2>&1 &
pids+=($!)
wait_for '^minimized' 30 || fail "the program did not minimise into the tray"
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

# Rest the pointer on the icon: its tooltip shows. A pointer that came to
# rest while the window manager and the tray host were still placing things
# is moved again, a pixel, as a user's hand would.
tooltip_after_rest() {
    local k
    for k in 1 2 3 4 5 6; do
        xdotool mousemove "$cx" $((cy - 1 + k % 2 * 2))
        wait_for '^tooltip QzWlan tray test$' 1 && return 0
    done
    return 1
}
tooltip_after_rest || fail "the icon's tooltip did not show"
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
geometry=$(docked_icon 5) || fail "the icon did not come back in a new tray host"
read -r x y w h <<<"$geometry"

# Exactly one event per request, whenever the window manager answers.
window_mapped() { [[ -n $(xdotool search --onlyvisible --name '^NcTray test window$' 2>/dev/null) ]]; }
window_unmapped() { ! window_mapped; }
count() { grep -c "^$1 " "$work/app.log"; }
minimizes=$(count OnMinimizeApp)
restores=$(count OnRestoreApp)
expect_counts() {  # expect_counts WHEN
    wait_for "^OnMinimizeApp $minimizes\$" 5 && wait_for "^OnRestoreApp $restores\$" 5 ||
        fail "no event for the request ($1)"
    [[ $(count OnMinimizeApp) == "$minimizes" && $(count OnRestoreApp) == "$restores" ]] ||
        fail "$(count OnMinimizeApp) OnMinimizeApp and $(count OnRestoreApp) OnRestoreApp, not $minimizes and $restores ($1)"
}
minimize() {  # minimize WHEN
    echo minimize >&5
    ((++minimizes))
    poll 5 window_unmapped || fail "the window stayed mapped after MinimizeApp ($1)"
    expect_counts "$1"
}
for i in $(seq 10); do
    minimize "cycle $i"
    echo restore >&5
    ((++restores))
    poll 5 window_mapped || fail "the window did not come back after RestoreApp (cycle $i)"
    expect_counts "cycle $i"
done
for i in $(seq 10); do
    minimize "double click $i"
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click --repeat 2 --delay 80 1
    ((++restores))
    poll 5 window_mapped || fail "a double click did not bring the window back (double click $i)"
    expect_counts "double click $i"
done
# A late answer of the window manager would be taken for the user's own
# minimise or restore within its settling time (1 s): none may come.
sleep 3
expect_counts "after the cycles"
window_mapped || fail "the window went away after the last restore"
echo "PASSED"

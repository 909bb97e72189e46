#!/usr/bin/env bash
# End-to-end run of the main window: QzWlan on a virtual display with a tray
# host, the default air and a stored WPA2-PSK profile, driven with xdotool;
# then message 1984 from the host side brings the panel up from every state.
# Usage: mainwin_e2e.sh QZWLAN SEED_PROGRAM QZWLAN_HOST ARTEFACT_DIR.
# Exit 77 = skipped.
set -uo pipefail

program=$1
seed=$2
host=$3
artefacts=$4
mkdir -p "$artefacts"
source "$(dirname "$0")/../../../support/e2e.sh"

need_tools Xvfb openbox trayer xdotool xwininfo xprop import

# A desktop as a user has it: a window manager and a tray host.
start_display 1280x1024
start_window_manager
start_tray_host || cannot_start "the tray host (trayer) did not start: $(cat "$work/trayer.log")"

export XDG_RUNTIME_DIR=$work/run QZWLAN_HOME=$work/home
mkdir -m 700 "$XDG_RUNTIME_DIR" "$QZWLAN_HOME"
unset QZWLAN_AIR QZWLAN_MACHINE_READONLY
"$seed" || fail "the registry could not be prepared"

# A second of the program is 50 ms here.
env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb QZWLAN_TIME_SCALE=0.05 QZWLAN_DEBUG=1 \
    "$program" >"$work/app.log" 2>&1 &
pids+=($!)

window() { xdotool search --onlyvisible --name '^QUENZOR 11n USB Wireless LAN Utility$' 2>/dev/null | head -n1; }
window_shows() { [[ -n $(window) ]]; }

find_docked() {
    docked=$(xwininfo -tree -id "$panel" 2>/dev/null |
        awk '/\("[Qq]z[Ww]lan"/ { split($(NF-1), s, /[x+]/); split($NF, a, /\+/); print a[2], a[3], s[1], s[2]; exit }')
    [[ -n $docked ]]
}
poll 10 find_docked || fail "no icon docked in the tray host"
read -r x y w h <<<"$docked"
wait_for 'Tray: picture' 10 || fail "the tray timer did not run"
sleep 0.5
[[ -z $(window) ]] || fail "a window is mapped after the start"
import -window root -crop 300x40+980+0 +repage "$artefacts/tray-started.png"

# The user double-clicks the icon: the window opens centred.
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click --repeat 2 --delay 80 1
poll 5 window_shows
win=$(window)
[[ -n $win ]] || fail "a double click on the icon did not open the window"
read -r wx wy < <(xwininfo -id "$win" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {print x, $NF}')
# Its frame, the window manager's border and title bar around it, centred.
read -r left top < <(xprop -id "$win" _NET_FRAME_EXTENTS | tr -d ',' | awk '{print $3, $5}')
fx=$((wx - ${left:-0})) fy=$((wy - ${top:-0}))
[[ $fx == 400 && $fy == 226 ]] || fail "the window's frame is at ${fx},${fy}, not centred at 400,226"

# "Available Network" (two tabs on from "General") fills with the air's networks.
xdotool mousemove $((wx + 30)) $((wy + 15)) click 1
sleep 0.2
xdotool key ctrl+Tab ctrl+Tab
wait_for 'Siteservey: main list, [1-9][0-9]* rows:.*Zenith-5G' 10 ||
    fail "the network page did not fill with the air's networks"
sleep 0.3
import -window "$win" "$artefacts/networks.png"

# "Link Profile" on "Profile" connects the stored profile.
xdotool key ctrl+shift+Tab
sleep 0.3
xdotool mousemove $((wx + 60)) $((wy + 67)) click 1
sleep 0.2
xdotool mousemove $((wx + 4 + 280 + 42)) $((wy + 30 + 420 + 14)) click 1
wait_for 'Status: General_status = Connected' 20 || fail "the status page did not read Connected"
wait_for 'Status: General_ssid = Zenith-5G' 5 || fail "the status page does not name Zenith-5G"
wait_for 'Status: General_ip = 192\.168\.50\.' 20 || fail "no address of Zenith-5G on the status page"
wait_for 'Tray: hint QUENZOR 11n USB Wireless LAN is connect to Zenith-5G' 10 ||
    fail "the tray hint did not follow the link"
wait_for 'Tray: picture 3' 10 || fail "the tray picture is not 3 for a signal of 58"
xdotool key ctrl+shift+Tab
sleep 0.5
import -window "$win" "$artefacts/status.png"
import -window root -crop 300x40+980+0 +repage "$artefacts/tray-linked.png"

# Message 1984 shows the panel whatever the windows do: the 480x800 panel
# mapped at the built-in air's display rectangle (800,224), the main window
# gone.
panel_window() {
    local w
    for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 480x800' && {
            echo "$w"
            return
        }
    done
}
panel_shows() { [[ -n $(panel_window) ]]; }
window_gone() { [[ -z $(window) ]]; }
visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | wc -l; }
expect_panel() {  # expect_panel WHEN
    "$host" post 1984 || fail "qzwlan-host could not post 1984 ($1)"
    poll 10 panel_shows || fail "no panel window is mapped after 1984 ($1)"
    read -r px py < <(xwininfo -id "$(panel_window)" |
        awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {print x, $NF}')
    [[ $px == 800 && $py == 224 ]] || fail "the panel is at ${px},${py}, not 800,224 ($1)"
    poll 5 window_gone || fail "the main window is still mapped after 1984 ($1)"
}
expect_panel "main window open"
import -window root "$artefacts/panel-over-main.png"
expect_panel "panel already showing"
# The window opened again, then the application minimised with the tray
# menu's "Hide Utility" (third item).
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click --repeat 2 --delay 80 1
poll 5 window_shows || fail "a double click on the icon did not open the window again"
panel_shows && fail "the panel stayed over the opened window"
before=$(visible_windows)
xdotool click 3
menu_shows() { (($(visible_windows) > before)); }
poll 5 menu_shows || fail "no menu on the icon's right click"
xdotool key Down Down Down Return
poll 5 window_gone || fail "\"Hide Utility\" left the window mapped"
expect_panel "application minimised"
echo "screenshots in $artefacts"
echo "PASSED"

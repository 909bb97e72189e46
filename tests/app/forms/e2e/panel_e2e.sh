#!/usr/bin/env bash
# End-to-end run of the small-display panel: QzWlan on a virtual display with
# the built-in air, the panel shown by message 1984, Zenith-5G joined with its
# passphrase through the key page, driven with xdotool.
# Usage: panel_e2e.sh QZWLAN QZWLAN_HOST QZREG ARTEFACT_DIR. Exit 77 = skipped.
set -uo pipefail

program=$1
host=$2
qzreg=$3
artefacts=$4
mkdir -p "$artefacts"
rm -f "$artefacts"/*.png
source "$(dirname "$0")/../../../support/e2e.sh"

need_tools Xvfb openbox xdotool xprop import convert

# A desktop as a user has it: the panel stands over a window manager's.
start_display 1280x1024
start_window_manager

export XDG_RUNTIME_DIR=$work/run QZWLAN_HOME=$work/home
mkdir -m 700 "$XDG_RUNTIME_DIR" "$QZWLAN_HOME"
unset QZWLAN_AIR QZWLAN_MACHINE_READONLY

# A second of the program is 200 ms here.
env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb QZWLAN_TIME_SCALE=0.2 QZWLAN_DEBUG=1 \
    QZWLAN_MSGBOX_LOG="$work/boxes.log" \
    "$program" >"$work/app.log" 2>&1 &
pids+=($!)

shot() { import -window root -crop 480x800+800+224 +repage "$artefacts/$1.png"; }
# The panel stands on the built-in air's small display at 800,224.
X=800
Y=224
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }
# Whether a 480x800 window (the panel) is mapped.
panel_shows() {
    local w
    for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 480x800' && return 0
    done
    return 1
}

wait_for 'TMain_Form: message\|Status: General_mac' 20 || fail "the program did not start"
sleep 1
"$host" post 1984 || fail "qzwlan-host could not post 1984"
wait_for 'TuvKB_LCD: filled page 0 row .*: Zenith-5G' 20 || fail "the panel did not list Zenith-5G"
row=$(sed -n 's/.*TuvKB_LCD: filled page 0 row \([0-4]\): Zenith-5G$/\1/p' "$work/app.log" | tail -n1)
poll 5 panel_shows || fail "no 480x800 panel window is mapped"
sleep 0.5  # painted
shot scan-page

# The row of Zenith-5G, selected: its colour is RGB BCD7FD.
top=$((323 + 63 * row))
click 150 $((top + 30))
row_selected() {
    shot selected-row
    pixel=$(convert "$artefacts/selected-row.png" -format '%[hex:p{9,'$((top + 3))'}]' info:)
    [[ ${pixel:0:6} == BCD7FD ]]
}
poll 5 row_selected || fail "the selected row is ${pixel}, not BCD7FD"

# Connect: the message page, then the key page over it.
click 240 730
wait_for 'TuvKB_LCD: page 1' 5 || fail "Connect did not show the message page"
sleep 0.2
shot message-page
wait_for 'TuvKB_LCD: page 2 over the others' 10 || fail "no key page for Zenith-5G"
sleep 0.3
click 240 156
xdotool type --delay 30 "correct horse battery"
click 240 252
xdotool type --delay 30 "correct horse battery"
sleep 0.3
shot key-page
click 150 690
wait_for 'TuvKB_LCD: sequence key page ends: connected' 30 || fail "the key page's sequence did not connect"
panel_gone() { ! panel_shows; }
poll 5 panel_gone || fail "the panel did not close"
import -window root "$artefacts/end.png"

profiles=$("$qzreg" query "HKCU\\SOFTWARE\\HZX7300Pro\\$(id -un)" 2>&1)
count=$(grep -c 'Profile[0-9]' <<<"$profiles")
[[ $count == 1 ]] || fail "$count stored profiles, not one: $profiles"
# The SSID field of the record: "Zenith-5G" in hex after the 32-byte name.
grep -q '5A656E6974682D3547' <<<"$profiles" || fail "the stored profile is not Zenith-5G's"
[[ -s $work/boxes.log ]] && fail "a message box was shown: $(cat "$work/boxes.log")"
echo "screenshots in $artefacts"
echo "PASSED"

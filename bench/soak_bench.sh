#!/usr/bin/env bash
# Memory of QzWlan over a long run, compressed: the program at ten times the
# speed (QZWLAN_TIME_SCALE=0.1) under Xvfb with openbox and a tray host,
# linked to CoffeeHouse-Guest, the air file rewritten every second (signals
# move, networks leave and come back) and Refresh pressed every 3 s on the
# "Available Network" page. Prints the resident size (VmRSS) each minute, then
# after the first 5 minutes and at the end, and the growth between them.
# Goal: at most 2 MB (2048 kB) of growth after the first 5 minutes. Needs
# what scripts/install-deps.sh installs (Xvfb, openbox, trayer, xdotool).
# Not a test: it prints, it does not fail on the numbers.
#
# Usage: soak_bench.sh [--short] QZWLAN SEED
#   full run: 45 minutes (RSS after 5 and after 45);
#   --short:  10 minutes (RSS after 2 and after 10), for quick runs.
# e.g. bench/soak_bench.sh --short build/default/bin/QzWlan build/default/bin/mainwin_e2e_seed
set -uo pipefail

first=5 last=45
if [[ ${1:-} == --short ]]; then
    first=2 last=10
    shift
fi
program=$1
seed=$2
# The e2e tests' helpers: a work folder and background processes that go at
# exit, a display with a window manager and a tray host, and waits; a
# failure's screenshot goes with the work folder.
source "$(dirname "$0")/../tests/support/e2e.sh"
artefacts=$work
die() { fail "$@"; }

need_tools Xvfb openbox trayer xdotool xwininfo xprop
start_display 1280x1024
start_window_manager
start_tray_host || die "the tray host did not start"

# The air: CoffeeHouse-Guest always there, 24 other networks of which a
# changing third is out of range; every signal moves each second.
air=$work/air.json
write_air() {  # write_air SECOND
    awk -v t="$1" 'BEGIN {
        srand(t)
        printf "{\"adapters\": [{\"name\": \"QNZ 802.11a/b/g/n USB Wireless LAN Adapter\", "
        printf "\"guid\": \"{3F9A6C12-7B4E-4D21-9A8C-2E5B7D1F0C43}\", \"mac\": \"00:1D:0F:A3:5C:72\"}],\n"
        printf " \"networks\": [\n"
        printf "  {\"ssid\": \"CoffeeHouse-Guest\", \"bssid\": \"00:14:6C:2A:91:0E\", \"channel\": 1, "
        printf "\"signal\": %d, \"security\": \"open\", \"gateway\": \"10.20.0.1\", ", 20 + int(rand() * 80)
        printf "\"dhcpRange\": [\"10.20.0.100\", \"10.20.0.199\"], \"internet\": true}"
        for (i = 0; i < 24; ++i) {
            if ((i + t) % 3 == 0)
                continue
            ibss = i % 5 == 4
            printf ",\n  {\"ssid\": \"Soak-%02d\", \"bssid\": \"02:00:00:00:%02X:%02X\", ", i, i, t % 7
            printf "\"channel\": %d, \"signal\": %d, \"type\": \"%s\", ", 1 + i % 11,
                1 + int(rand() * 99), ibss ? "ibss" : "infrastructure"
            if (ibss || i % 2)
                printf "\"security\": \"open\"}"
            else
                printf "\"security\": \"wpa2-psk\", \"passphrase\": \"soak-%02d-key\"}", i
        }
        printf "\n ]}\n"
    }' >"$air.new" && mv "$air.new" "$air"
}
write_air 0

export XDG_RUNTIME_DIR=$work/run QZWLAN_HOME=$work/home
mkdir -m 700 "$XDG_RUNTIME_DIR" "$QZWLAN_HOME"
"$seed" CoffeeHouse-Guest || die "the registry could not be prepared"
env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb QZWLAN_TIME_SCALE=0.1 QZWLAN_DEBUG=1 \
    QZWLAN_AIR="$air" "$program" >"$work/app.log" 2>&1 &
qz=$!
pids+=("$qz")

find_docked() {
    docked=$(xwininfo -tree -id "$panel" 2>/dev/null |
        awk '/\("[Qq]z[Ww]lan"/ { split($(NF-1), s, /[x+]/); split($NF, a, /\+/); print a[2], a[3], s[1], s[2]; exit }')
    [[ -n $docked ]]
}
poll 40 find_docked || die "no icon docked in the tray host"
read -r x y w h <<<"$docked"
linked() { grep -q 'Tray: hint .* is connect to CoffeeHouse-Guest' "$work/app.log"; }
poll 120 linked || die "the program did not link to CoffeeHouse-Guest"

# Open the window from the tray and go to "Available Network".
window() { xdotool search --onlyvisible --name '^QUENZOR 11n USB Wireless LAN Utility$' 2>/dev/null | head -n1; }
window_shows() { [[ -n $(window) ]]; }
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click --repeat 2 --delay 80 1
poll 20 window_shows || die "a double click on the icon did not open the window"
win=$(window)
read -r wx wy < <(xwininfo -id "$win" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {print x, $NF}')
xdotool mousemove $((wx + 30)) $((wy + 15)) click 1
sleep 0.3
xdotool key ctrl+Tab ctrl+Tab
filled() { grep -q 'Siteservey: main list, [1-9][0-9]* rows' "$work/app.log"; }
poll 20 filled || die "the network page did not fill"
refresh_x=$((wx + 4 + 10 + 50)) refresh_y=$((wy + 30 + 420 + 14))

fills() { grep -c 'Siteservey: main list' "$work/app.log"; }
rss() { awk '$1 == "VmRSS:" {print $2}' "/proc/$qz/status"; }
echo "minute  VmRSS kB  list fills"
start=$EPOCHREALTIME
tick=0 minute=0 at_first=0 at_last=0
while ((minute < last)); do
    tick=$((tick + 1))
    write_air "$tick"
    ((tick % 3 == 0)) && xdotool mousemove "$refresh_x" "$refresh_y" click 1
    kill -0 "$qz" 2>/dev/null || die "the program ended"
    # One step a second of real time, however long the step took.
    sleep "$(awk -v a="$start" -v b="$EPOCHREALTIME" -v t=$tick 'BEGIN { d = t - (b - a); print (d > 0 ? d : 0) }')"
    if ((tick >= (minute + 1) * 60)); then
        minute=$((minute + 1))
        kb=$(rss)
        printf "%6d  %8d  %10d\n" "$minute" "$kb" "$(fills)"
        ((minute == first)) && at_first=$kb
        ((minute == last)) && at_last=$kb
    fi
done
printf "VmRSS after %d min: %d kB; after %d min: %d kB; growth %d kB (goal: at most 2048 kB)\n" \
    "$first" "$at_first" "$last" "$at_last" $((at_last - at_first))

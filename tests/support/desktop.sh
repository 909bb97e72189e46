# The program on a desktop, for the end-to-end scripts that drive it there;
# sourced after e2e.sh, with $program, $host and a desktop up (display, window
# manager, tray host). The program's windows as the window system sees them,
# the tray icon and its menu, and the roads that hide the program and bring
# it back.

title='^QUENZOR 11n USB Wireless LAN Utility$'
main_window() { xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n1; }
main_shows() { [[ -n $(main_window) ]]; }
main_gone() { [[ -z $(main_window) ]]; }
# The program's windows the user can see: mapped, managed by the window
# manager (the docked tray icon is not).
shown_windows() {
    local w
    xprop -root _NET_CLIENT_LIST_STACKING | tr -d ',' | awk '{for (i = 5; i <= NF; i++) print $i}' |
        while read -r w; do
            xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
            [[ $(xdotool getwindowpid "$w" 2>/dev/null) == "$app_pid" ]] && printf '%d\n' "$w"
        done
}
window_named() { xdotool search --all --onlyvisible --pid "$app_pid" --name "$1" 2>/dev/null | head -n1; }
panel_window() {  # the 480x800 window among the program's shown ones
    local w
    for w in $(shown_windows); do
        xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 480x800' && {
            echo "$w"
            return
        }
    done
}
panel_shows() { [[ -n $(panel_window) ]]; }

run=0
start_program() {  # start_program [VAR=VALUE...]: a fresh start with a home of its own, in the tray
    ((++run))
    export QZWLAN_HOME=$work/home$run
    mkdir -p "$QZWLAN_HOME"
    : >"$work/app.log"
    env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb QZWLAN_TIME_SCALE=0.05 QZWLAN_DEBUG=1 \
        QZWLAN_MSGBOX_LOG="$work/boxes.log" "$@" "$program" >"$work/app.log" 2>&1 &
    app_pid=$!
    pids+=($app_pid)
    poll 30 find_docked || fail "no icon docked in the tray host (start $run)"
    wait_for 'Tray: picture' 30 || fail "the tray timer did not run (start $run)"
}
stop_program() {
    kill "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
}
find_docked() {  # the icon in the tray host: sets ix iy iw ih
    docked=$(xwininfo -tree -id "$panel" 2>/dev/null |
        awk '/\("[Qq]z[Ww]lan"/ { split($(NF-1), s, /[x+]/); split($NF, a, /\+/); print a[2], a[3], s[1], s[2]; exit }')
    [[ -n $docked ]] && read -r ix iy iw ih <<<"$docked"
}

# Two clicks on the icon within the double-click time are a double click:
# the next click on it waits until that time has passed since the last.
last_icon_click=0
icon_click_gap() {
    local now wait
    now=$(date +%s%N)
    wait=$((last_icon_click + 500000000 - now))
    ((wait > 0)) && sleep "0.$(printf '%09d' "$wait")"
    last_icon_click=$(date +%s%N)
}
tray_menu() {  # tray_menu ITEM: 2 "Open Config Utility", 3 "Hide Utility", 4 "Easy Config Setup"
    local before
    find_docked
    icon_click_gap
    before=$(xdotool search --onlyvisible --name '' 2>/dev/null | wc -l)
    xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 3
    menu_shows() { (($(xdotool search --onlyvisible --name '' 2>/dev/null | wc -l) > before)); }
    poll 5 menu_shows || fail "no menu on the icon's right click"
    for ((k = 0; k < $1; k++)); do xdotool key Down; done
    xdotool key Return
}
double_click() {
    find_docked
    icon_click_gap
    xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click --repeat 2 --delay 80 1
}
client_origin() {  # client_origin WINDOW: "x y" of its client area
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {print x, $NF}'
}
frame_origin() {  # frame_origin WINDOW: "x y" of its frame
    local cx cy left top
    read -r cx cy < <(client_origin "$1")
    read -r left top < <(xprop -id "$1" _NET_FRAME_EXTENTS | tr -d ',' | awk '{print $3, $5}')
    echo $((cx - ${left:-0})) $((cy - ${top:-0}))
}
click_in() {  # click_in WINDOW X Y: a click at X,Y of its client area
    local wx wy
    read -r wx wy < <(client_origin "$1")
    xdotool mousemove $((wx + $2)) $((wy + $3)) click 1
}
# The window manager's close, as its title bar's button or a taskbar asks
# for it.
wm_close() { python3 "$(dirname "${BASH_SOURCE[0]}")/x11.py" close "$1"; }

# Stacking: the managed windows from the bottom.
stack_index() {  # stack_index WINDOW: its place from the bottom among managed windows
    xprop -root _NET_CLIENT_LIST_STACKING | tr -d ',' | awk '{for (i = 5; i <= NF; i++) print $i}' |
        while read -r w; do printf '%d\n' "$w"; done | grep -n -x "$1" | cut -d: -f1
}
expect_above() {  # expect_above UPPER LOWER WHEN
    local up low
    up=$(stack_index "$1")
    low=$(stack_index "$2")
    [[ -n $up && -n $low ]] && ((up > low)) || fail "window $1 is not above window $2 ($3)"
}

# ---- roads that hide and roads that restore ----------------------------------------
hide_close() { click_in "$(main_window)" 432 562; }
hide_hide_utility() { tray_menu 3; }
hide_wm_minimize() { xdotool windowminimize "$(main_window)"; }
hide_wm_close() { xdotool windowactivate --sync "$(main_window)" key alt+F4; }
hide_1984() { "$host" post 1984 || fail "qzwlan-host could not post 1984"; }
hide_suspend() {
    "$host" event suspend || fail "qzwlan-host could not send the suspend"
    poll 10 main_gone || return
    "$host" event resume || fail "qzwlan-host could not send the resume"
}
restore_double_click() { double_click; }
restore_open_utility() { tray_menu 2; }
restore_second_start() {
    env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb QZWLAN_DEBUG=1 "$program" >"$work/second.log" 2>&1
    local status=$?
    ((status == 0)) || fail "the second start exited $status: $(cat "$work/second.log")"
}

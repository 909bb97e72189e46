#!/usr/bin/env bash
# QzWlan on a desktop as a user has it: a virtual display with a window
# manager (openbox) and a tray host (trayer), driven with xdotool and
# qzwlan-host. Every road that hides the program, with every road that brings
# it back, three cycles each on a fresh start: each restore shows, at the
# first try, exactly the windows that went away. Then the properties dialog
# across ten hides, the stacking of dialogs, wizard and panel, and a second
# start with the panel up.
# Usage: desktop_wm_e2e.sh QZWLAN QZWLAN_HOST QZREG ARTEFACT_DIR. Exit 77 = skipped.
set -uo pipefail

program=$1
host=$2
qzreg=$3
artefacts=$4
mkdir -p "$artefacts"
rm -f "$artefacts"/*.png
source "$(dirname "$0")/../../../support/e2e.sh"

need_tools Xvfb openbox trayer xdotool xwininfo xprop import

start_display 1280x1024
start_window_manager
start_tray_host || cannot_start "the tray host (trayer) did not start: $(cat "$work/trayer.log")"
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QZWLAN_AIR QZWLAN_MACHINE_READONLY

source "$(dirname "$0")/../../../support/desktop.sh"

# The window manager's answers to the program's changes since a mark are all
# in: a user looks at the screen before the next step.
settle_mark() { mark=$(grep -c 'Application: window states settled' "$work/app.log"); }
settled_since_mark() { (($(grep -c 'Application: window states settled' "$work/app.log") > mark)); }
settled() { poll 5 settled_since_mark || fail "the window states did not settle ($1)"; }

# Shows the main window the first time by a road that restores (double click
# unless named): it lands where every later show puts it.
first_open() {
    local road=${1:-double_click} fx fy
    settle_mark
    "restore_$road"
    poll 10 main_shows || fail "$road did not open the window the first time (start $run)"
    read -r fx fy < <(frame_origin "$(main_window)")
    [[ $fx == 400 && $fy == 226 ]] ||
        fail "the window's frame first shows at ${fx},${fy}, not 400,226 (opened by $road)"
    settled "first open by $road"
}

# Each road that restores opens a fresh start's window twice.
first_roads=(double_click open_utility second_start)
for hide in ${ROADS:-close hide_utility wm_minimize wm_close 1984 suspend}; do
    start_program
    first_open "${first_roads[run % 3]}"
    for restore in double_click open_utility second_start; do
        for cycle in 1 2 3; do
            when="hide by $hide, restore by $restore, cycle $cycle"
            settle_mark
            "hide_$hide"
            poll 10 main_gone || fail "the main window stayed ($when)"
            # A user looks at the screen before reaching for the tray menu or
            # the window manager's minimise.
            [[ $restore == open_utility ]] && settled "$when, hidden"
            settle_mark
            "restore_$restore"
            poll 10 main_shows || fail "nothing shows at the first try ($when)"
            # What shows must stay once the window manager's answers are in.
            if [[ $hide == wm_minimize || $hide == hide_utility || $cycle == 3 ]]; then
                settled "$when, restored"
                main_shows || fail "the main window went away again ($when)"
            fi
            # The panel (1984) stays up, always on top, until a double click
            # closes it.
            expected=1
            if [[ $hide == 1984 && $restore != double_click ]]; then
                panel_shows || fail "the panel went away ($when)"
                expected=2
            fi
            shown=$(shown_windows | wc -l)
            ((shown == expected)) || fail "$shown windows show, not $expected ($when)"
        done
    done
    import -window root "$artefacts/after-$hide.png"
    stop_program
done
echo "hide and restore roads: PASSED"

# ---- dialogs, wizard and panel --------------------------------------------------------
dialog() { window_named '^Wireless Network Properties$'; }
wizard() { window_named '^Easy Config Setup$'; }
dialog_shows() { [[ -n $(dialog) ]]; }
all_three_show() { main_shows && dialog_shows && [[ -n $(wizard) ]]; }

start_program
first_open
# "Add" on the profile page opens the properties dialog; a profile name and
# a network name typed; the wizard from the tray menu.
click_in "$(main_window)" 30 15
xdotool key ctrl+Tab
click_in "$(main_window)" 56 464
poll 10 dialog_shows || fail "\"Add\" did not open the properties dialog"
xdotool type --delay 20 "Cottage"
xdotool key Tab
xdotool type --delay 20 "Zenith-5G"
tray_menu 4
poll 10 all_three_show || fail "\"Easy Config Setup\" did not open the wizard"
# A click on the main window leaves them above it.
click_in "$(main_window)" 30 15
settled "a click on the main window"
expect_above "$(dialog)" "$(main_window)" "a click on the main window"
expect_above "$(wizard)" "$(main_window)" "a click on the main window"
import -window root "$artefacts/dialogs-over-main.png"

for round in $(seq 10); do
    settle_mark
    hide_close
    poll 10 main_gone || fail "Close left the main window (round $round)"
    [[ -z $(dialog) && -z $(wizard) ]] || fail "Close left a dialog up (round $round)"
    double_click
    poll 10 all_three_show || fail "the main window, the dialog and the wizard did not all come back (round $round)"
    settled "round $round"
    all_three_show || fail "a window went away again (round $round)"
    expect_above "$(dialog)" "$(main_window)" "round $round"
done
import -window root "$artefacts/after-ten-rounds.png"

# A second start with the panel up leaves it up.
settle_mark
hide_1984
poll 10 panel_shows || fail "1984 did not show the panel"
settled "the panel up"
settle_mark
restore_second_start
poll 10 all_three_show || fail "a second start did not bring the windows back"
settled "a second start with the panel up"
panel_shows || fail "a second start closed the panel"
import -window root "$artefacts/second-start.png"

# The panel stays above every other window of the program, through clicks on
# them and through the window manager's minimise and a 1984 that brings it
# back.
panel_on_top() {  # the program's uppermost shown window is the panel, owned by none of them
    local top
    top=$(shown_windows | tail -n1)
    [[ -n $top && $top == "$(panel_window)" ]] &&
        xprop -id "$top" WM_TRANSIENT_FOR | grep -q 'not found'
}
expect_panel_on_top() {  # expect_panel_on_top WHEN
    poll 5 panel_on_top || fail "the panel is not above the program's other windows ($1)"
}
is_active() { [[ $(printf '%d' "$(xprop -root _NET_ACTIVE_WINDOW | awk '{print $NF}')") == "$1" ]]; }
# A click on the main window, then the dialog and the wizard brought to the
# front (each may cover the other's corners): the dialog and the wizard stay
# above the main window, the panel above them all.
click_round() {  # click_round WHEN
    local w
    click_in "$(main_window)" 5 5
    poll 5 is_active "$(main_window)" || fail "a click did not activate the main window ($1)"
    expect_above "$(dialog)" "$(main_window)" "$1, a click on the main window"
    expect_above "$(wizard)" "$(main_window)" "$1, a click on the main window"
    expect_panel_on_top "$1, a click on the main window"
    for w in "$(dialog)" "$(wizard)"; do
        xdotool windowactivate "$w"
        poll 5 is_active "$w" || fail "window $w did not come to the front ($1)"
        expect_panel_on_top "$1, window $w to the front"
    done
}
click_round "a second start"
for cycle in 1 2 3; do
    when="the window manager's minimise of the panel, cycle $cycle"
    settle_mark
    xdotool windowminimize "$(panel_window)"
    poll 10 main_gone || fail "the program did not go to the tray ($when)"
    settled "$when, minimised"
    settle_mark
    hide_1984
    poll 10 panel_shows || fail "1984 did not bring the panel back ($when)"
    settled "$when, 1984"
    settle_mark
    restore_open_utility
    poll 10 all_three_show || fail "\"Open Config Utility\" did not bring the windows back ($when)"
    panel_shows || fail "\"Open Config Utility\" closed the panel ($when)"
    settled "$when, restored"
    expect_panel_on_top "$when, restored"
    click_round "$when"
done
import -window root "$artefacts/panel-on-top.png"
stop_program

# ---- QuickMinimiseGoesToTheTray ----------------------------------------------------------
# The user's minimise at once after a restore, with and without the dialogs:
# each goes to the tray, and each road back brings every window back to stay.
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
not_iconic() { ! xprop -id "$1" WM_STATE _NET_WM_STATE 2>/dev/null | grep -q -E 'Iconic|_NET_WM_STATE_HIDDEN'; }
subdialog() { xdotool search --all --onlyvisible --pid "$app_pid" --name '^Wireless Network Properties$' 2>/dev/null | sed -n 2p; }
set_windows() {  # set_windows SET: the windows that SET has open, the main window first
    main_window
    case $1 in
        dialog) dialog ;;
        subdialog) dialog; subdialog ;;
        wizard) wizard ;;
    esac
}
set_shows() {  # every window of the set viewable and not minimised
    local w n=0
    for w in $(set_windows "$1"); do
        viewable "$w" && not_iconic "$w" || return 1
        ((++n))
    done
    case $1 in none) ((n == 1)) ;; subdialog) ((n == 3)) ;; *) ((n == 2)) ;; esac
}
nothing_shows() { [[ -z $(shown_windows) ]]; }
open_set() {  # open_set SET: from the main window showing
    case $1 in
        dialog | subdialog)
            click_in "$(main_window)" 30 15
            xdotool key ctrl+Tab
            click_in "$(main_window)" 56 464
            poll 10 dialog_shows || fail "\"Add\" did not open the properties dialog"
            if [[ $1 == subdialog ]]; then
                click_in "$(dialog)" 50 420
                poll 10 set_shows subdialog || fail "\"Advanced\" did not open the sub-dialog"
            fi
            ;;
        wizard)
            tray_menu 4
            poll 10 set_shows wizard || fail "\"Easy Config Setup\" did not open the wizard"
            ;;
    esac
}
start_program
first_open
quick_roads=(double_click open_utility second_start)
k=0
for set in none dialog subdialog wizard; do
    open_set "$set"
    for delay in 0.1 0.3 0.6 1.5; do
        road=${quick_roads[k % 3]}
        when="$set open, minimised $delay s after a restore by $road"
        # The double click closes nothing but the panel and centres the main
        # window; a fresh restore first.
        xdotool windowminimize "$(main_window)"
        poll 5 nothing_shows || fail "the program did not go to the tray ($when, first minimise)"
        "restore_$road"
        poll 5 set_shows "$set" || fail "the windows did not all come back ($when)"
        sleep "$delay"
        # The frontmost or the main window, in turn.
        target=$(set_windows "$set" | tail -n1)
        ((k % 2)) && target=$(main_window)
        xdotool windowminimize "$target"
        poll 3 nothing_shows || fail "the user's minimise did not go to the tray ($when)"
        sleep 0.5
        nothing_shows || fail "a window came back by itself ($when)"
        ((++k))
    done
    road=${quick_roads[k % 3]}
    "restore_$road"
    poll 5 set_shows "$set" || fail "the windows did not all come back by $road ($set open)"
    sleep 1.5
    set_shows "$set" || fail "a window went away again after $road ($set open)"
    import -window root "$artefacts/quick-minimise-$set.png"
    case $set in
        subdialog) xdotool key Escape; sleep 0.3; xdotool key Escape ;;
        dialog | wizard) xdotool key Escape ;;
    esac
    poll 5 set_shows none || fail "the $set did not close"
done
echo "QuickMinimiseGoesToTheTray: PASSED"
stop_program

# ---- a box from the wizard, the main window hidden ----------------------------------
# A user without administrator rights opens the wizard from the tray and
# presses Finish with no network chosen: a real box (none logged), owned by
# the wizard and over it.
start_program QZWLAN_MSGBOX_LOG= QZWLAN_MACHINE_READONLY=1
wizard_shows() { [[ -n $(wizard) ]]; }
box() { window_named '^Error$'; }
box_shows() { [[ -n $(box) ]]; }
tray_menu 3  # the menu's first item is disabled for such a user: "Easy Config Setup"
poll 10 wizard_shows || fail "\"Easy Config Setup\" did not open the wizard"
main_gone || fail "the main window showed with the wizard"
click_in "$(wizard)" 205 266  # Next
wait_for 'Siteservey: wizard list' 10 || fail "Next did not survey for the wizard"
click_in "$(wizard)" 333 266  # Finish
poll 10 box_shows || fail "Finish without a row showed no box"
owner=$(xprop -id "$(box)" WM_TRANSIENT_FOR | awk '/window id/ {print $NF}')
[[ -n $owner && $(printf '%d' "$owner") == "$(wizard)" ]] || fail "the box does not belong to the wizard"
read -r bx by < <(client_origin "$(box)")
read -r wx wy < <(client_origin "$(wizard)")
read -r bw bh < <(xdotool getwindowgeometry "$(box)" | awk '/Geometry/ {split($2, g, "x"); print g[1], g[2]}')
read -r ww wh < <(xdotool getwindowgeometry "$(wizard)" | awk '/Geometry/ {split($2, g, "x"); print g[1], g[2]}')
# Its middle within a title bar's height of the wizard's.
dx=$((bx + bw / 2 - wx - ww / 2)) dy=$((by + bh / 2 - wy - wh / 2))
((dx * dx + dy * dy <= 60 * 60)) ||
    fail "the box's middle is ${dx},${dy} off the wizard's (box at ${bx},${by}, wizard at ${wx},${wy})"
echo "the box's middle is ${dx},${dy} off the wizard's"
import -window root "$artefacts/box-over-wizard.png"
xdotool windowactivate --sync "$(box)" key Return
box_gone() { [[ -z $(box) ]]; }
poll 10 box_gone || fail "Return did not close the box"
echo "PASSED"

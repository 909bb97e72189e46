#!/usr/bin/env bash
# QzWlan on a desktop driven at a user's pace, not a test's: seeded random
# walks of the user's and the host's actions on fresh starts, under openbox
# with trayer and under icewm with its own taskbar and tray, each on a
# display of its own and at the same time. After each step, and still when
# the next one starts, the program's windows are what the step leaves: a road
# that brings the program back shows the main window and every window it
# owns that is open, mapped, not minimised, each above its owner, the
# frontmost with the focus, the main window where the road puts it; a road
# to the tray leaves nothing of the program on screen but the tray icon and
# the panel, which stays up and on top until its own close.
#
# Usage: desktop_storm_e2e.sh QZWLAN QZWLAN_HOST QZREG ARTEFACT_DIR.
# Exit 77 = skipped. QZ_STORM_SEED replays a walk (a fresh seed otherwise, 61 under CI;
# printed first); QZ_STORM_STEPS is the number of steps over both window
# managers (320); QZ_STORM_WM=openbox or icewm walks under that one alone;
# QZ_STORM_SKIP leaves out the steps it names and QZ_STORM_KEEP_GOING=1 goes
# on with a fresh start after a failure (to look past a known fault).
set -uo pipefail

program=$1
host=$2
qzreg=$3
# Under CI a walk that is known to pass, so that a run lands or fails on the
# change it carries; elsewhere a fresh one each run.
default_seed=$((RANDOM << 15 | RANDOM))
[[ -n ${CI:-} ]] && default_seed=61
seed=${QZ_STORM_SEED:-$default_seed}
total_steps=${QZ_STORM_STEPS:-320}
read -r -a wms <<<"${QZ_STORM_WM:-openbox icewm}"

# Both window managers at once, each walk in a process of its own.
if ((${#wms[@]} > 1)); then
    echo "seed $seed (QZ_STORM_SEED=$seed replays it), $total_steps steps"
    mkdir -p "$4"
    walkers=()
    for wm in "${wms[@]}"; do
        QZ_STORM_SEED=$seed QZ_STORM_STEPS=$(((total_steps + ${#wms[@]} - 1) / ${#wms[@]})) \
            QZ_STORM_WM=$wm bash "$0" "$@" >"$4/$wm.log" 2>&1 &
        walkers+=($!)
    done
    failed=0 skipped=0
    for k in "${!wms[@]}"; do
        wait "${walkers[k]}"
        status=$?
        echo "==== ${wms[k]}: exit $status"
        cat "$4/${wms[k]}.log"
        ((status == 77)) && ((++skipped))
        ((status != 0 && status != 77)) && failed=1
    done
    ((failed)) && exit 1
    ((skipped == ${#wms[@]})) && exit 77
    exit 0
fi

wm=${wms[0]}
steps=$total_steps
artefacts=$4/$wm
mkdir -p "$artefacts"
rm -f "$artefacts"/*.png
source "$(dirname "$0")/../../../support/e2e.sh"

tools=(Xvfb "$wm" xdotool xwininfo xprop import python3)
[[ $wm == openbox ]] && tools+=(trayer)
need_tools "${tools[@]}"

start_display 1280x1024
start_window_manager "$wm"
start_tray_host "$wm" || cannot_start "the tray host did not start under $wm"
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QZWLAN_AIR QZWLAN_MACHINE_READONLY
source "$(dirname "$0")/../../../support/desktop.sh"
root_window=$(($(xwininfo -root | awk '/Window id/ {print $4}')))
echo "seed $seed under $wm: QZ_STORM_SEED=$seed QZ_STORM_WM=$wm replays this walk"

# ---- the walk's own random numbers -----------------------------------------------
# A generator of its own: the walk must not depend on how often the harness
# forks, as bash's $RANDOM does.
rng=$((seed * 2654435761 + ${#wm}))
random() {  # random N: REPLY in 0..N-1
    ((rng = rng * 6364136223846793005 + 1442695040888963407))
    REPLY=$((((rng >> 33) & 0x7fffffff) % $1))
}
pause() {  # 0.1 to 1.2 s
    random 1101
    local ms=$((100 + REPLY))
    sleep "$((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
}

# ---- what should show ------------------------------------------------------------
# The model: for each of the program's windows whether the user opened it
# and whether it should be on screen now; the panel; where the main window
# and the wizard were.
declare -A open should label=([main]="main window" [dlg]="properties dialog"
    [sub]="802.1x sub-dialog" [wiz]="wizard" [panel]="panel")
owned=(main:dlg dlg:sub main:wiz)  # owner:owned
reset_model() {
    local r
    for r in main dlg sub wiz panel; do open[$r]=0 should[$r]=0; done
    main_at= wiz_at= page=0 suspended=0 focus= place_main= place_wiz=
    user_opened=0
    declare -gA role_of=() top_of=()
}
to_tray() {
    local r
    for r in main dlg sub wiz; do should[$r]=0; done
}
restore() {  # the main window and whatever was open with it; the frontmost with the focus
    local r
    open[main]=1
    for r in main dlg sub wiz; do should[$r]=${open[$r]}; done
    focus=front
    ((open[wiz])) && place_wiz=$wiz_at
}

# ---- what does show ------------------------------------------------------------------
# One look at the window system: the managed windows from the bottom, the
# active one, the program's mapped ones.
role() {  # role WINDOW: sets REPLY to main, dlg, sub, wiz, panel or the window's name
    local w=$1 name
    if [[ -z ${role_of[$w]:-} ]]; then
        name=$(xdotool getwindowname "$w" 2>/dev/null)
        case $name in
            "QUENZOR 11n USB Wireless LAN Utility") role_of[$w]=main ;;
            "Easy Config Setup") role_of[$w]=wiz ;;
            "Wireless Network Properties")
                # The sub-dialog has the dialog's caption; it is the wider.
                if (($(xwininfo -id "$w" | awk '/^  Width:/ {print $2}') > 460)); then
                    role_of[$w]=sub
                else
                    role_of[$w]=dlg
                fi
                ;;
            *)
                if xwininfo -id "$w" | grep -q -- '-geometry 480x800'; then
                    role_of[$w]=panel
                else
                    role_of[$w]="\"$name\""
                fi
                ;;
        esac
    fi
    REPLY=${role_of[$w]}
}
look() {  # sets shown (roles from the bottom), win_of, active_role
    local root w ids viewable
    root=$(xprop -root _NET_CLIENT_LIST_STACKING _NET_ACTIVE_WINDOW 2>/dev/null)
    viewable=" $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | tr '\n' ' ') "
    ids=$(sed -n 's/^_NET_CLIENT_LIST_STACKING(WINDOW): window id # //p' <<<"$root" | tr -d ',')
    shown=()
    declare -gA win_of=()
    for w in $ids; do
        w=$((w))
        [[ $viewable == *" $w "* ]] || continue
        role "$w"
        shown+=("$REPLY")
        win_of[$REPLY]=$w
    done
    active=$(sed -n 's/^_NET_ACTIVE_WINDOW(WINDOW): window id # //p' <<<"$root")
    active_role=
    if [[ -n $active ]]; then
        active=$((active))
        for w in "${!win_of[@]}"; do [[ ${win_of[$w]} == "$active" ]] && active_role=$w; done
    fi
    active_name="window ${active:-none}"
    [[ -n $active_role ]] && active_name=${label[$active_role]:-$active_role}
}
index_of() {  # index_of ROLE: REPLY = its place in shown from the bottom, -1 when not shown
    local k
    REPLY=-1
    for k in "${!shown[@]}"; do [[ ${shown[k]} == "$1" ]] && REPLY=$k; done
}
frame_at() {  # frame_at ROLE: REPLY = "x y" of its frame
    REPLY=$(frame_origin "${win_of[$1]}")
}
# What is wrong now, in $problem; empty when the windows are as the model says.
judge() {
    local r want k pair owner child top states
    problem=
    look
    for r in main dlg sub wiz panel; do
        want=${should[$r]}
        [[ $r == panel ]] && want=${open[panel]}
        index_of "$r"
        if ((want && REPLY < 0)); then
            problem="the ${label[$r]} does not show"
            return
        elif ((!want && REPLY >= 0)); then
            problem="the ${label[$r]} shows"
            return
        fi
    done
    for r in "${shown[@]}"; do
        [[ -n ${label[$r]:-} ]] || {
            problem="an unexpected window $r shows"
            return
        }
    done
    for r in "${shown[@]}"; do
        states=$(xprop -id "${win_of[$r]}" _NET_WM_STATE WM_STATE 2>/dev/null)
        [[ $states == *_NET_WM_STATE_HIDDEN* ]] && problem="the ${label[$r]} is mapped with _NET_WM_STATE_HIDDEN"
        [[ $states == *"window state: Iconic"* ]] && problem="the ${label[$r]} is mapped but Iconic"
        [[ $r == panel && $states != *_NET_WM_STATE_SKIP_TASKBAR* ]] && problem="the panel has a taskbar button"
        [[ -n $problem ]] && return
    done
    for pair in "${owned[@]}"; do
        owner=${pair%:*} child=${pair#*:}
        index_of "$owner"
        k=$REPLY
        index_of "$child"
        if ((k >= 0 && REPLY >= 0 && REPLY < k)); then
            problem="the ${label[$child]} is below the ${label[$owner]}"
            return
        fi
    done
    if ((open[panel])) && [[ ${shown[-1]} != panel ]]; then
        problem="the panel is below the ${label[${shown[-1]}]:-${shown[-1]}}"
        return
    fi
    case $focus in
        front)
            top=
            for r in "${shown[@]}"; do [[ $r != panel ]] && top=$r; done
            [[ -n $top && $active_role != "$top" ]] &&
                problem="the focus is on $active_name, not on the ${label[$top]} in front"
            ;;
        main)
            [[ $active_role != main ]] &&
                problem="the focus is on $active_name, not on the main window"
            ;;
    esac
    [[ -n $problem ]] && return
    if [[ -n $place_main ]]; then
        frame_at main
        [[ $REPLY == "$place_main" ]] || problem="the main window's frame is at ${REPLY/ /,}, not ${place_main/ /,}"
    fi
    [[ -n $problem ]] && return
    if [[ -n $place_wiz ]]; then
        read -r k top < <(client_origin "${win_of[wiz]}")
        if [[ $place_wiz == centre ]]; then
            # Centred on the screen (within a title bar's height), or where it was last.
            local dx=$((k + 210 - 640)) dy=$((top + 150 - 512))
            ((dx * dx + dy * dy <= 40 * 40)) || [[ "$k $top" == "$wiz_at" ]] ||
                problem="the wizard opens at $k,$top, neither centred nor where it was (${wiz_at:-never shown})"
        elif [[ "$k $top" != "$place_wiz" ]]; then
            problem="the wizard is at $k,$top, not where it was (${place_wiz/ /,})"
        fi
    fi
}
describe() {
    local r out=
    for r in "${shown[@]}"; do out+=" ${label[$r]:-$r}(${win_of[$r]})"; done
    echo "on screen from the bottom:${out:- nothing}; the focus on $active_name"
    out=
    for r in main dlg sub wiz; do ((should[$r])) && out+=" ${label[$r]}"; done
    ((open[panel])) && out+=" panel"
    echo "expected:${out:- nothing}; the focus rule: ${focus:-none}"
}

# ---- failing with the walk -------------------------------------------------------------
# Each fresh start walks in a subshell of its own; a failure ends it with the
# seed, the step and the steps before it.
history=()
eval "e2e_$(declare -f fail)"
fail() {
    [[ -n ${walking:-} ]] || e2e_fail "$*"
    local k from=$((${#history[@]} > 25 ? ${#history[@]} - 25 : 0))
    echo "FAILED under $wm, seed $seed (QZ_STORM_SEED=$seed QZ_STORM_WM=$wm replays it)"
    echo "at step $step: ${history[-1]:-before the first step}"
    echo "the steps before it:"
    for ((k = from; k < ${#history[@]} - 1; k++)); do echo "  ${history[k]}"; done
    look
    describe
    echo "FAILED: $*"
    import -window root "$artefacts/failure-$run.png" 2>/dev/null
    cp "$work/app.log" "$artefacts/app-$run.log"
    echo "--- program output (all of it in $artefacts/app-$run.log):"
    grep -v '^Tray: \|^Status: ' "$work/app.log" | tail -n 30
    end_walk 1
}
end_walk() {  # end_walk STATUS: the program stopped, where the walk got to for the next start
    stop_program
    printf '%s\n' "${history[@]}" >"$work/history"
    echo "$step" >"$work/step"
    exit "$1"
}
expect_now() {  # expect_now WHEN: the windows are as the model says now
    judge
    [[ -z $problem ]] || fail "$problem ($1)"
}
expect_soon() {  # expect_soon WHEN: within 3 s
    local end=$((${EPOCHREALTIME//[.,]/} + 3000000))
    while judge; [[ -n $problem ]]; do
        ((${EPOCHREALTIME//[.,]/} < end)) || fail "$problem ($1, after 3 s)"
        sleep 0.05
    done
}

# ---- steps ---------------------------------------------------------------------------
# Each returns 3 when it does not apply now (a control covered by another
# window); the model follows what it did.
on_top_at() {  # on_top_at ROLE X Y: the pointer on X,Y of its client area, over it
    local w=${win_of[$1]} wx wy under
    read -r wx wy < <(client_origin "$w")
    xdotool mousemove $((wx + $2)) $((wy + $3))
    under=$(xdotool getmouselocation --shell 2>/dev/null | sed -n 's/^WINDOW=//p')
    [[ $under == "$w" ]] || { top_level "$w" && [[ $under == "$REPLY" ]]; }
}
declare -A top_of
top_level() {  # top_level WINDOW: REPLY = the window manager's frame around it
    local w=$1 parent
    if [[ -z ${top_of[$1]:-} ]]; then
        while parent=$(xwininfo -id "$w" -tree 2>/dev/null | awk '/Parent window id/ {print $4}'); do
            [[ -n $parent && $((parent)) != "$root_window" ]] || break
            w=$((parent))
        done
        top_of[$1]=$w
    fi
    REPLY=${top_of[$1]}
}
press() {  # press ROLE X Y: a click on X,Y of its client area when nothing covers it
    on_top_at "$@" || return 1
    xdotool click 1
}
# The controls, in client coordinates.
close_button=(432 562) main_blank=(200 562) network_tab=(150 15) refresh_button=(64 464)
first_row=(150 67) connect_button=(174 464) dlg_cancel=(348 417) dlg_advanced=(50 417)
sub_cancel=(510 357) wiz_cancel=(54 266) panel_close=(452 26)
# The panel's place on its display: away from the tray.
panel_place="0 100"

step_double_click() {
    double_click
    user_opened=1
    restore
    open[panel]=0
    place_main="400 226"
}
step_open_utility() {
    tray_menu 2
    user_opened=1
    restore
    place_main=${main_at:-400 226}
}
step_second_start() {
    restore_second_start
    user_opened=1
    restore
    place_main=${main_at:-400 226}
}
step_hide_utility() {
    tray_menu 3
    to_tray
}
step_easy_setup() {
    ((!open[wiz] && !open[sub])) || return 3
    tray_menu 4
    open[wiz]=1 should[wiz]=1 focus=front place_wiz=centre
}
step_wizard_cancel() {
    ((should[wiz] && !open[sub])) || return 3
    press wiz "${wiz_cancel[@]}" || return 3
    open[wiz]=0 should[wiz]=0
}
step_close() {
    ((should[main] && !open[sub])) || return 3
    press main "${close_button[@]}" || return 3
    to_tray
}
step_wm_minimize() {
    ((should[main])) || return 3
    xdotool windowminimize "${win_of[main]}"
    to_tray
}
step_wm_close() {
    ((should[main] && !open[sub])) || return 3
    wm_close "${win_of[main]}"
    to_tray
}
step_alt_f4() {  # on whichever window has the focus
    look
    local r=$active_role
    [[ -n $r && -n ${label[$r]:-} ]] || return 3
    # The panel stays up until its own close, which is a step of its own.
    [[ $r != panel ]] || return 3
    ((!open[sub])) || [[ $r == sub ]] || return 3
    xdotool key alt+F4
    case $r in
        main) to_tray ;;
        panel) open[panel]=0 ;;
        *) open[$r]=0 should[$r]=0 ;;
    esac
}
step_1984() {
    local px py
    "$host" post 1984 || fail "qzwlan-host could not post 1984"
    to_tray
    open[panel]=1
    # Where the host's display puts it, it may cover the tray: moved away.
    expect_soon "the panel up"
    read -r px py < <(client_origin "${win_of[panel]}")
    [[ "$px $py" == "$panel_place" ]] || xdotool windowmove "${win_of[panel]}" $panel_place
}
step_panel_close() {
    ((open[panel] && !open[sub])) || return 3
    press panel "${panel_close[@]}" || return 3
    open[panel]=0
}
step_suspend() {
    ((!suspended)) || return 3
    "$host" event suspend || fail "qzwlan-host could not send the suspend"
    suspended=1
    ((should[main])) && to_tray
}
step_resume() {
    ((suspended)) || return 3
    "$host" event resume || fail "qzwlan-host could not send the resume"
    suspended=0
    # The resume brings the adapter up again, and the bring-up goes to the
    # tray unless the user has opened the main window since the start.
    ((user_opened)) || to_tray
}
surveys() { grep -c 'Siteservey: main list, [1-9]' "$work/app.log"; }
surveyed_since() { (($(surveys) > $1)); }
step_connect() {  # "Available Network", Refresh (the radio may be off), the first network, Connect
    ((should[main] && !open[dlg] && !open[sub] && !suspended)) || return 3
    local before
    on_top_at main "${first_row[@]}" && on_top_at main "${connect_button[@]}" &&
        on_top_at main "${refresh_button[@]}" || return 3
    ((page == 2)) || on_top_at main "${network_tab[@]}" || return 3
    before=$(surveys)
    if ((page != 2)); then
        xdotool click 1
        page=2
    fi
    press main "${refresh_button[@]}"
    poll 10 surveyed_since "$before" || fail "no network listed on \"Available Network\""
    press main "${first_row[@]}" || fail "the network list was covered"
    press main "${connect_button[@]}" || fail "Connect was covered"
    open[dlg]=1 should[dlg]=1 focus=front
}
step_dialog_cancel() {
    ((should[dlg] && !open[sub])) || return 3
    press dlg "${dlg_cancel[@]}" || return 3
    open[dlg]=0 should[dlg]=0
}
step_advanced() {
    ((should[dlg] && !open[sub])) || return 3
    press dlg "${dlg_advanced[@]}" || return 3
    open[sub]=1 should[sub]=1 focus=front
}
step_sub_cancel() {
    ((should[sub])) || return 3
    press sub "${sub_cancel[@]}" || return 3
    open[sub]=0 should[sub]=0
}
step_click_main() {
    ((should[main] && !open[sub])) || return 3
    press main "${main_blank[@]}" || return 3
    focus=main
}
step_move_main() {  # a drag of the title bar
    ((should[main])) || return 3
    local fx fy left top tx ty
    read -r fx fy < <(frame_origin "${win_of[main]}")
    read -r left top < <(xprop -id "${win_of[main]}" _NET_FRAME_EXTENTS | tr -d ',' | awk '{print $3, $5}')
    ((top > 0)) || return 3
    random 401
    tx=$((fx + REPLY - 200))
    random 301
    ty=$((fy + REPLY - 150))
    ((tx = tx < 20 ? 20 : tx > 780 ? 780 : tx))
    ((ty = ty < 40 ? 40 : ty > 400 ? 400 : ty))
    on_top_at main 120 $((-top / 2)) || return 3
    xdotool mousedown 1
    sleep 0.1
    xdotool mousemove $(((fx + tx) / 2 + left + 120)) $(((fy + ty + top) / 2))
    sleep 0.05
    xdotool mousemove $((tx + left + 120)) $((ty + top / 2))
    sleep 0.1
    xdotool mouseup 1
    # Where the window manager put it once the drag is over (near the drag's
    # end; it may keep the window off its own panels): that place is kept.
    poll 3 frame_settled || fail "the main window did not come to rest after a drag"
    place_main=$settled_at
}
settled_at=
frame_settled() {  # the main window's frame at the same place twice, 0.1 s apart
    local before
    before=$(frame_origin "${win_of[main]}")
    sleep 0.1
    settled_at=$(frame_origin "${win_of[main]}")
    [[ $settled_at == "$before" ]]
}
# Each step with its weight: the steps that need others before them (a
# dialog open, a resume after a suspend) come up more often.
all_steps=()
for name in double_click open_utility second_start hide_utility easy_setup wizard_cancel:2 \
    close:2 wm_minimize:2 wm_close alt_f4 1984 panel_close:2 suspend resume:2 connect:3 \
    dialog_cancel:2 advanced:3 sub_cancel:2 click_main:2 move_main:2; do
    weight=1
    [[ $name == *:* ]] && weight=${name#*:}
    [[ " ${QZ_STORM_SKIP:-} " == *" ${name%:*} "* ]] && continue
    for ((k = 0; k < weight; k++)); do all_steps+=("${name%:*}"); done
done

# ---- the walk ----------------------------------------------------------------------------
walk() {  # walk LENGTH: a fresh start and up to LENGTH steps
    local length=$1 candidates done_one name
    walking=1
    start_program
    reset_model
    history+=("-- fresh start $run")
    expect_soon "a fresh start"
    for (( ; length > 0 && step < steps; length--)); do
        ((++step))
        # The steps that apply, in a random order: the first that can be done.
        candidates=("${all_steps[@]}")
        done_one=
        while ((${#candidates[@]})); do
            random ${#candidates[@]}
            name=${candidates[REPLY]}
            mapfile -t candidates < <(printf '%s\n' "${candidates[@]}" | grep -v -x -- "$name")
            history+=("$step: $name")
            place_main= place_wiz= focus=
            "step_$name"
            if (($? != 3)); then
                done_one=1
                break
            fi
            unset 'history[-1]'
        done
        [[ -n $done_one ]] || fail "no step applies"
        expect_soon "after the step"
        # Where the windows are now is where a later road must put them.
        if ((should[main])); then
            frame_at main
            main_at=$REPLY
        fi
        if ((should[wiz])); then
            wiz_at=$(client_origin "${win_of[wiz]}")
            [[ $place_wiz == centre ]] && place_wiz=
        fi
        pause
        expect_now "when the next step starts"
    done
    import -window root "$artefacts/start-$run.png"
    end_walk 0
}

step=0 failed=0
while ((step < steps)); do
    # Each start draws its length and a generator of its own.
    random 26
    length=$((20 + REPLY))
    random 2147483647
    (
        rng=$((REPLY * 2654435761 + 1))
        walk $length
    )
    (($? == 0)) || ((++failed))
    ((++run))
    mapfile -t history <"$work/history"
    step=$(<"$work/step")
    ((failed == 0)) || [[ -n ${QZ_STORM_KEEP_GOING:-} ]] || break
done
printf '%s\n' "${history[@]}" >"$artefacts/walk.txt"
((failed == 0)) || {
    echo "$failed of $run fresh starts failed under $wm in ${SECONDS} s ($step steps)"
    exit 1
}
echo "$step steps under $wm in ${SECONDS} s: PASSED"

# Shared by the end-to-end scripts, which source this file after setting
# $artefacts: a work folder and background processes that go at exit, skip
# and fail, the tools check, a display of their own with a window manager and
# a tray host as a user's desktop has them, and waits.
#
# A wait's limit says what an idle machine needs; the wait goes on up to four
# times that of real time, so that a loaded machine passes too, and ends as
# soon as its condition holds. What a desktop needs to start (the display,
# the window manager, the tray host) gets a minute or more: a fresh machine's
# first start loads fonts and caches slowly.
#
# Under CI (CI set) a desktop part that does not start, or a missing tool,
# fails the test: skipping would hide a broken test machine.

work=$(mktemp -d)
pids=()
e2e_cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap e2e_cleanup EXIT

skip() { echo "SKIPPED: $*"; exit 77; }
cannot_start() {  # cannot_start REASON: skipped on a developer's machine, failed in CI
    [[ -n ${CI:-} ]] && fail "$*"
    skip "$*"
}
fail() {
    echo "FAILED: $*"
    [[ -n ${DISPLAY:-} ]] && import -window root "$artefacts/failure.png" 2>/dev/null
    echo "--- program output:"; tail -n 80 "$work/app.log" 2>/dev/null
    exit 1
}

need_tools() {  # need_tools TOOL...: skipped unless each is installed
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null ||
            cannot_start "$tool is not installed (scripts/install-deps.sh installs it)"
    done
}

start_display() {  # start_display WIDTHxHEIGHT: Xvfb on a free number, DISPLAY set
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    poll 15 test -s "$work/display" || cannot_start "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=:$(head -n1 "$work/display")
}

start_window_manager() {  # start_window_manager [openbox|icewm]: up once it has claimed the screen
    local wm=${1:-openbox}
    case $wm in
        openbox) openbox --sm-disable >"$work/$wm.log" 2>&1 & ;;
        # A taskbar with its own tray, at the bottom; the applets that poll
        # the machine are left out.
        icewm)
            mkdir -p "$work/icewm"
            printf '%s\n' TaskBarShowClock=0 TaskBarShowCPUStatus=0 TaskBarShowNetStatus=0 \
                TaskBarShowMEMStatus=0 TaskBarShowMailboxStatus=0 TaskBarShowAPMStatus=0 \
                TaskBarEnableSystemTray=1 >"$work/icewm/preferences"
            ICEWM_PRIVCFG=$work/icewm icewm >"$work/$wm.log" 2>&1 &
            ;;
        *) fail "no window manager $wm" ;;
    esac
    pids+=($!)
    poll 15 window_manager_running ||
        cannot_start "the window manager ($wm) did not start: $(cat "$work/$wm.log")"
}
window_manager_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

start_tray_host() {  # start_tray_host [openbox|icewm]: trayer, or icewm's own; sets panel (and trayer_pid)
    panel=
    if [[ ${1:-openbox} == icewm ]]; then
        poll 15 find_icewm_tray
        return
    fi
    trayer --edge top --align right --widthtype pixel --width 100 --height 24 \
        --transparent false --SetDockType true >"$work/trayer.log" 2>&1 &
    trayer_pid=$!
    pids+=($trayer_pid)
    poll 15 find_panel
}
find_panel() {
    panel=$(xwininfo -root -tree 2>/dev/null | awk '/"panel": \("panel" "trayer"\)/ {print $1; exit}')
    [[ -n $panel ]]
}
find_icewm_tray() {  # its taskbar, which holds the tray
    panel=$(xwininfo -root -tree 2>/dev/null | awk '/"TaskBar": \("icewm" "TaskBar"\)/ {print $1; exit}')
    [[ -n $panel ]]
}

poll() {  # poll SECONDS COMMAND...: true once COMMAND succeeds
    local end=$((SECONDS + $1 * 4))
    shift
    until "$@"; do
        ((SECONDS <= end)) || return 1
        sleep 0.1
    done
}

wait_for() {  # wait_for PATTERN SECONDS: a line of $work/app.log matches PATTERN
    poll "$2" grep -q -- "$1" "$work/app.log"
}

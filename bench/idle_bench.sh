#!/usr/bin/env bash
# Idle cost of QzWlan beside a bare Qt window, under one Xvfb with a tray
# host: both settle 10 s, then each one's CPU time over 60 s and its memory
# (VmRSS and Pss) are read from /proc. QzWlan runs on the default air with a
# stored profile (linked once the automatic connection links it).
# Goal: QzWlan idle at most 0.5 % of one core and at most 1.5 times the bare
# window's RSS. Not a test: it prints, it does not fail on the numbers.
# Usage: idle_bench.sh QZWLAN BARE_WINDOW SEED_PROGRAM [SECONDS]
set -uo pipefail

program=$1
bare=$2
seed=$3
seconds=${4:-60}
work=$(mktemp -d)
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

for tool in Xvfb trayer; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 1; }
done
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")
trayer --edge top --align right --widthtype pixel --width 100 --height 24 \
    --transparent false --SetDockType true >/dev/null 2>&1 &
pids+=($!)
sleep 1

export XDG_RUNTIME_DIR=$work/run QZWLAN_HOME=$work/home
mkdir -m 700 "$XDG_RUNTIME_DIR" "$QZWLAN_HOME"
unset QZWLAN_AIR QZWLAN_TIME_SCALE QZWLAN_DEBUG
"$seed" || { echo "the registry could not be prepared"; exit 1; }

env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb "$program" >"$work/qzwlan.log" 2>&1 &
qz=$!
pids+=($qz)
env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb "$bare" >"$work/bare.log" 2>&1 &
ref=$!
pids+=($ref)

echo "settling 10 s ..."
sleep 10
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
kb() { awk -v k="$2:" '$1 == k {s += $2} END {print s + 0}' "/proc/$1/$3"; }
q0=$(cpu $qz) r0=$(cpu $ref)
echo "sampling ${seconds} s ..."
sleep "$seconds"
q1=$(cpu $qz) r1=$(cpu $ref)
for p in $qz $ref; do kill -0 "$p" 2>/dev/null || { echo "a program ended early"; exit 1; }; done

report() {  # name pid cpu-ticks
    local rss pss
    rss=$(kb "$2" VmRSS status)
    pss=$(kb "$2" Pss smaps_rollup)
    awk -v n="$1" -v t="$3" -v hz="$ticks" -v s="$seconds" -v rss="$rss" -v pss="$pss" \
        'BEGIN { printf "%-8s CPU %6.3f %% of one core   VmRSS %7d kB   Pss %7d kB\n", n, 100 * t / hz / s, rss, pss }'
}
report QzWlan $qz $((q1 - q0))
report bare $ref $((r1 - r0))
awk -v a="$(kb $qz VmRSS status)" -v b="$(kb $ref VmRSS status)" \
    -v c="$(kb $qz Pss smaps_rollup)" -v d="$(kb $ref Pss smaps_rollup)" \
    'BEGIN { printf "ratio    VmRSS %.2f   Pss %.2f   (goal: CPU <= 0.5 %%, VmRSS ratio <= 1.5)\n", a / b, c / d }'

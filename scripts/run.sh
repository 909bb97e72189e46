#!/usr/bin/env bash
# Installs what is missing, builds, and starts the utility on the built-in
# simulated adapter. Without a display it starts a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh default
program=build/default/bin/QzWlan
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  display=:${QZWLAN_XVFB_DISPLAY:-77}
  echo "run: no display found; starting a virtual display (Xvfb) on $display"
  echo "run: take a screenshot with: DISPLAY=$display import -window root shot.png"
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  export DISPLAY=$display
  sleep 1
fi
"$program" "$@"

#!/usr/bin/env bash
# Installs every Debian package the build, the tests and a run need.
# Idempotent: packages already present are skipped, and the package lists are
# refreshed only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  g++ clang libclang-rt-14-dev cmake ninja-build pkg-config git clang-format
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6opengl6-dev libsqlite3-dev zlib1g-dev libjpeg62-turbo-dev
  libdeflate-dev libxcb1-dev
  libssl-dev libpng-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libstb-dev libtiff-dev
  # virtual display and desktop tools for the run command and end-to-end tests
  xvfb xauth xdotool x11-utils imagemagick trayer openbox icewm python3
  # fonts so that Qt renders text under Xvfb
  fonts-dejavu-core
  # network tools for the ping tests
  iproute2 util-linux
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: run this script as root (or with sudo) to install them" >&2
    exit 1
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

#!/usr/bin/env bash
# Installs what is missing, then configures and builds one preset (default:
# "default"). Warnings are errors when CI is set.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
bash scripts/install-deps.sh
werror=OFF
[[ -n "${CI:-}" || -n "${QZ_WERROR:-}" ]] && werror=ON
cmake --preset "$preset" -DQZ_WERROR=$werror >/dev/null
cmake --build --preset "$preset"

#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format (with the
# tree's .clang-format) makes of it, naming each place.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
git ls-files -z -- '*.cpp' '*.h' '*.cc' | xargs -0 -r clang-format --dry-run -Werror

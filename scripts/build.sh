#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh DIR [cmake options...]. KWZ_BUILD_TARGETS
# (targets separated by spaces) builds those alone instead of everything.
set -euo pipefail
dir=${1:-build}
shift || true
cmake -S "$(dirname "$0")/.." -B "$dir" -G Ninja "$@" >/dev/null
read -ra targets <<<"${KWZ_BUILD_TARGETS:-all}"
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"
